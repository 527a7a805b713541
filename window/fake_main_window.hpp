// A main window for tests: records every call into a shared log instead of showing anything.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "window/main_window.hpp"

namespace zkm
{

// What a fake window was given; it outlives the window so that tests can read it afterwards.
struct FakeWindowState
{
    // Runs inside runLoop(), in place of everything that would happen while the window is open;
    // left empty, runLoop() returns at once.
    std::function<void()> onRunLoop;
    // Only the latest document: each navigateToString() overwrites it, and the log records the
    // call without the text.
    std::string lastHtml;
    std::vector<std::string> documentScripts;
    std::map<std::string, HostFunction> pageFunctions;
    HostFunction newWindows;
    // Nothing in the fake runs these. An action that posts again grows this vector, so move the
    // list out before walking it.
    std::vector<std::function<void()>> posted;
    // Actions waiting for their time, in the order they were given.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timed;
    // Kept so that a test can call it to play the event; a later registration replaces it.
    std::function<void()> engineRestarted;
    std::function<void()> connectivityChanged;
    // Set by the test; the fake itself only reads it back.
    bool leftProgramPage = false;
    bool engineGaveUp = false;
};

// Calls turn into log lines, and what they carried is kept in the state, from where a test drives
// the callbacks itself. Both are held by reference, so they must outlive the window.
class FakeMainWindow final : public MainWindow
{
  public:
    FakeMainWindow(std::vector<std::string>& log, FakeWindowState& state) : m_log(log), m_state(state)
    {
    }

    void setMinimumSize(int width, int height) override
    {
        m_log.push_back("setMinimumSize " + std::to_string(width) + "x" + std::to_string(height));
    }
    void setTitle(std::string_view title) override
    {
        m_log.push_back("setTitle " + std::string(title));
    }
    void navigate(std::string_view url) override
    {
        m_log.push_back("navigate " + std::string(url));
    }
    void navigateToString(std::string_view html) override
    {
        m_log.push_back("navigateToString");
        m_state.lastHtml = html;
    }
    void addDocumentScript(std::string_view script) override
    {
        m_log.push_back("addDocumentScript");
        m_state.documentScripts.emplace_back(script);
    }
    void registerPageFunction(std::string_view name, HostFunction function) override
    {
        m_log.push_back("registerPageFunction " + std::string(name));
        // Registering a name twice leaves two log lines but one entry, the later function.
        m_state.pageFunctions[std::string(name)] = std::move(function);
    }
    bool waitUntil(const std::function<bool()>& done) override
    {
        m_log.push_back("waitUntil");
        // Asked once, with no messages dispatched: a condition that needs a posted action to run
        // first gives false, which callers read as a closed window.
        return done();
    }
    void handNewWindowsTo(HostFunction function) override
    {
        m_log.push_back("handNewWindowsTo");
        m_state.newWindows = std::move(function);
    }
    void runLoop() override
    {
        // Logged before the hook, so whatever the hook causes follows "runLoop" in the log.
        m_log.push_back("runLoop");
        if (m_state.onRunLoop)
            m_state.onRunLoop();
    }
    void requestClose() override
    {
        m_log.push_back("requestClose");
    }
    void destroyNow() override
    {
        // Posted and timed actions stay in the state, still callable by a test.
        m_log.push_back("destroyNow");
    }
    void post(std::function<void()> action) override
    {
        m_log.push_back("post");
        m_state.posted.push_back(std::move(action));
    }
    void postAfter(std::chrono::milliseconds delay, std::function<void()> action) override
    {
        // Leaves no log line, unlike post(): the delay and action show only in `timed`.
        m_state.timed.emplace_back(delay, std::move(action));
    }
    void onEngineRestart(std::function<void()> restarted) override
    {
        m_log.push_back("onEngineRestart");
        m_state.engineRestarted = std::move(restarted);
    }
    void onConnectivityChange(std::function<void()> changed) override
    {
        m_log.push_back("onConnectivityChange");
        m_state.connectivityChanged = std::move(changed);
    }
    bool leftProgramPage() const override
    {
        return m_state.leftProgramPage;
    }
    bool engineGaveUp() const override
    {
        return m_state.engineGaveUp;
    }

  private:
    std::vector<std::string>& m_log;
    FakeWindowState& m_state;
};

} // namespace zkm
