// A start-up platform for tests: answers as configured and records every call in order.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "platform/fake_clock.hpp"
#include "window/fake_main_window.hpp"

namespace zkm
{

// Stands in for the system while runStartup runs in a test. The public fields set before the run
// decide what the overrides answer, and log, messages, diagnostics and windowSettings hold what
// the sequence did. Most overrides pass through record() first, which is also where a configured
// failure is thrown, so a step that fails is still in the log. Window, probe and update session
// are built from the fakes here, with one fake clock for both the session's probes and the
// updates.
class FakeStartupPlatform final : public StartupPlatform
{
  public:
    // What the platform answers.
    std::uint32_t comResult = 0;
    // A name missing here reads as unset (nullopt), while a name mapped to "" reads as set but
    // empty.
    std::map<std::string, std::string> environment;
    bool foldersCreated = true;
    RuntimeStatus runtime = RuntimeStatus::Present;
    bool answerYes = false;
    Result<> openExternalResult;
    bool windowOpens = true;
    bool playerAvailable = true;
    // The probe never delivers: the fake window's wait then ends as a close would.
    bool probePending = false;
    // A step that throws, by the name it has in the log ("createFolders", "openMainWindow", ...).
    std::string throwIn;

    std::vector<std::string> log;
    std::vector<std::string> messages;
    std::vector<std::string> diagnostics;
    WindowSettings windowSettings;
    FakeWindowState window;

    std::uint32_t initialiseCom() override
    {
        record("initialiseCom");
        return comResult;
    }
    std::optional<std::string> environmentVariable(std::string_view name) override
    {
        record("environmentVariable " + std::string(name));
        auto found = environment.find(std::string(name));
        if (found == environment.end())
            return std::nullopt;
        return found->second;
    }
    Result<> createFolders(const std::string& path) override
    {
        record("createFolders " + path);
        if (!foldersCreated)
            return fail("mkdir " + path + ": Access denied.");
        return {};
    }
    RuntimeStatus checkRuntime() override
    {
        record("checkRuntime");
        return runtime;
    }
    bool message(std::string_view text, NoticeKind kind) override
    {
        // The log gets only the kind; the text goes to messages, and only if record() did not
        // throw.
        record(kind == NoticeKind::Question ? "question" : "information");
        messages.emplace_back(text);
        return answerYes;
    }
    Result<> openExternal(std::string_view url) override
    {
        record("openExternal " + std::string(url));
        return openExternalResult;
    }
    std::unique_ptr<MainWindow> openMainWindow(const WindowSettings& settings,
                                               std::function<void()> engineRequested) override
    {
        record("openMainWindow");
        windowSettings = settings;
        // Returning before engineRequested() means that a window that fails to open starts no
        // probe.
        if (!windowOpens)
            return nullptr;
        // Called synchronously, so "startProbe ..." follows "openMainWindow" in the log and the
        // caller has its probe before it has the window.
        engineRequested();
        if (throwIn == "runLoop")
            window.onRunLoop = [] { throw std::runtime_error("failure inside the window loop"); };
        return std::make_unique<FakeMainWindow>(log, window);
    }
    std::shared_ptr<const ProbeOutcome> startProbe(std::string_view url) override
    {
        record("startProbe " + std::string(url));
        auto outcome = std::make_shared<ProbeOutcome>();
        // Delivered before the caller sees the outcome, so whoever waits on it finds the answer
        // already there.
        if (!probePending)
            outcome->deliver(playerAvailable);
        return outcome;
    }
    void diagnostic(std::string_view text) override
    {
        // Kept out of the log, so throwIn cannot make this call fail.
        diagnostics.emplace_back(text);
    }
    Clock& clock() override
    {
        return fakeClock;
    }
    std::unique_ptr<UpdateSession> startUpdates(MainWindow& mainWindow) override
    {
        record("startUpdates");
        if (!updates)
            return nullptr;
        // The session's callbacks capture this platform, which must therefore outlive the session.
        return std::make_unique<UpdateSession>(
            mainWindow, fakeClock,
            [this] {
                record("startUpdateCheck");
                return std::make_shared<UpdateCheckRun>();
            },
            [this](std::string_view text) { diagnostics.emplace_back(text); }, std::chrono::minutes(7));
    }
    void windowClosed() override
    {
        record("windowClosed");
    }
    FakeClock fakeClock;
    // startUpdates() makes a session whose first check is due seven minutes after the player shows.
    bool updates = false;

  private:
    void record(const std::string& entry)
    {
        log.push_back(entry);
        // Matches by prefix, as entries may carry an argument: "createFolders" hits "createFolders
        // C:\data". "runLoop" is left out because openMainWindow() plants that failure in the
        // window instead.
        if (!throwIn.empty() && entry.rfind(throwIn, 0) == 0 && throwIn != "runLoop")
            throw std::runtime_error("failure in " + throwIn);
    }
};

} // namespace zkm
