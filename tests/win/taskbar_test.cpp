// The taskbar's media buttons as the main window asks for them, read from a recording stand-in for the
// shell's taskbar list (registered per user in the test prefix): the buttons, their states, icons and
// tooltips from the page's reports and the engine's word on audio; the taskbar's own messages (made,
// made again after Explorer restarts, a click) and another DPI.
#include <windows.h>

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <objbase.h>
#include <string>
#include <vector>

#include "app/settings.hpp"
#include "app/startup.hpp"
#include "tests/support/engine_driver.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/temp_folder.hpp"
#include "window/main_window_win.hpp"

namespace zkm
{
namespace
{

using Json = nlohmann::json;

constexpr unsigned kDisabled = 0x1; // THBF_DISABLED
constexpr unsigned kHidden = 0x8;   // THBF_HIDDEN

std::vector<Json> recorded(const std::wstring& path)
{
    std::vector<Json> calls;
    std::ifstream file(std::string(path.begin(), path.end()));
    std::string line;
    while (std::getline(file, line))
        if (!line.empty())
            calls.push_back(Json::parse(line));
    return calls;
}

// "tip" or "tip (disabled)" per button, or "hidden" for a toolbar of hidden buttons.
std::vector<std::string> shown(const Json& call)
{
    std::vector<std::string> result;
    for (const Json& button : call["buttons"])
    {
        unsigned flags = button.value("flags", 0u);
        if (flags & kHidden)
            return {"hidden"};
        result.push_back(button.value("tip", "") + ((flags & kDisabled) ? " (disabled)" : ""));
    }
    return result;
}

Json report(std::vector<std::string> actions, std::string state = "none")
{
    return {{"zkmMediaSession", {{"actions", actions}, {"playbackState", state}}}};
}

class Registration
{
  public:
    Registration()
    {
        m_module = LoadLibraryW(test::buildFile(L"tools\\taskbar_stand_in.dll").c_str());
        if (m_module != nullptr)
            if (auto registerServer = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
                    reinterpret_cast<void*>(GetProcAddress(m_module, "DllRegisterServer"))))
                m_registered = SUCCEEDED(registerServer());
    }
    ~Registration()
    {
        if (auto unregister = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
                reinterpret_cast<void*>(GetProcAddress(m_module, "DllUnregisterServer"))))
            unregister();
    }
    bool registered() const
    {
        return m_registered;
    }

  private:
    HMODULE m_module = nullptr;
    bool m_registered = false;
};

// One test: the engine connects to its driver once per process.
TEST(TaskbarButtons, FollowThePageReportsTheEnginesAudioAndTheTaskbarsMessages)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Registration registration;
    ASSERT_TRUE(registration.registered());
    test::TempFolder folder;
    std::wstring log = folder / L"taskbar.log";
    test::EngineKnobs knobs{{L"ZKM_TASKBAR_LOG", log.c_str()}};
    test::EngineDriver driver;
    WindowSettings settings = mainWindowSettings("C:\\users\\test\\ZORVEK-KALMIRO-MUSIC\\WebView2");
    std::unique_ptr<MainWindow> window = openMainWindow(settings, test::standInEngine());
    ASSERT_TRUE(window);
    ASSERT_TRUE(driver.accept());
    HWND hwnd = dynamic_cast<MainWindowWin&>(*window).window();
    const UINT created = RegisterWindowMessageW(L"TaskbarButtonCreated");
    auto lastToolbar = [&]() -> Json {
        std::vector<Json> calls = recorded(log);
        for (auto call = calls.rbegin(); call != calls.rend(); ++call)
            if ((*call)["call"].get<std::string>().starts_with("ThumbBar"))
                return *call;
        return nullptr;
    };
    auto waitForToolbar = [&](std::vector<std::string> expected) {
        bool seen = test::pumpUntil([&] {
            Json last = lastToolbar();
            return !last.is_null() && shown(last) == expected;
        });
        EXPECT_TRUE(seen) << "expected " << Json(expected).dump() << ", the taskbar shows "
                          << lastToolbar().dump();
    };
    auto pageReports = [&](const Json& message,
                           const std::string& source = std::string(settings::kPlayerUrl)) {
        driver.sendEvent({{"event", "webMessage"}, {"source", source}, {"json", message.dump()}});
    };

    // The engine's document script notes the page's Media Session.
    EXPECT_TRUE(driver.nextCall("add_IsDocumentPlayingAudioChanged").is_object());
    // The player's document is the one shown: only its reports count.
    window->navigate(settings::kPlayerUrl);
    EXPECT_TRUE(driver.nextCall("Navigate").is_object());

    // The page reports before the taskbar made the button, saying nothing of its state: nothing to show
    // yet.
    pageReports(report({"previoustrack", "play", "pause", "nexttrack"}, "none"));
    driver.messages(300);
    EXPECT_TRUE(recorded(log).empty());

    // The taskbar made the window's button: the toolbar, in the page's state.
    SendMessageW(hwnd, created, 0, 0);
    std::vector<Json> calls = recorded(log);
    ASSERT_EQ(calls.size(), 3u) << Json(calls).dump();
    EXPECT_EQ(calls[0]["call"], "CoCreateInstance");
    EXPECT_EQ(calls[1]["call"], "HrInit");
    const Json& added = calls[2];
    EXPECT_EQ(added["call"], "ThumbBarAddButtons");
    EXPECT_EQ(added["window"].get<std::uint64_t>(), reinterpret_cast<std::uintptr_t>(hwnd));
    EXPECT_EQ(shown(added), (std::vector<std::string>{"Précédent", "Lecture", "Suivant"}));
    std::vector<unsigned> ids;
    for (const Json& button : added["buttons"])
    {
        ids.push_back(button["id"].get<unsigned>());
        // Icon, tooltip and flags (THB_ICON | THB_TOOLTIP | THB_FLAGS); the icon at 96 DPI's small size,
        // a white glyph with alpha.
        EXPECT_EQ(button["mask"], 0x2 | 0x4 | 0x8);
        EXPECT_EQ(button["icon"]["width"], 16);
        EXPECT_EQ(button["icon"]["height"], 16);
        EXPECT_EQ(button["icon"]["bits"], 32);
        EXPECT_GT(button["icon"]["solid"].get<int>(), 20);
        EXPECT_GT(button["icon"]["clear"].get<int>(), 100);
    }
    EXPECT_EQ(ids.size(), 3u);

    // The engine says the document plays, and the page says nothing of its state: Pause in the middle.
    driver.sendEvent({{"event", "documentPlayingAudio"}, {"playing", true}});
    waitForToolbar({"Précédent", "Pause", "Suivant"});
    // A click on Pause runs the page's pause handler, through the media script only.
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(ids[1], 0x1800), 0);
    Json command = driver.nextCall("PostWebMessageAsJson");
    EXPECT_EQ(command.value("json", ""), R"({"zkmMediaAction":"pause"})");
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(ids[2], 0x1800), 0);
    EXPECT_EQ(driver.nextCall("PostWebMessageAsJson").value("json", ""), R"({"zkmMediaAction":"nexttrack"})");
    // Another command of the same number is not the toolbar's.
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(ids[2], 0), 0);
    EXPECT_TRUE(driver.nextCall("PostWebMessageAsJson", 300).is_null());

    // The page says it is paused while something of its web view plays (another frame): its word wins,
    // and the middle button plays.
    pageReports(report({"previoustrack", "play", "pause", "nexttrack"}, "paused"));
    waitForToolbar({"Précédent", "Lecture", "Suivant"});
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(ids[1], 0x1800), 0);
    EXPECT_EQ(driver.nextCall("PostWebMessageAsJson").value("json", ""), R"({"zkmMediaAction":"play"})");

    // The page handles only some actions: the others are disabled, and a click on them does nothing.
    pageReports(report({"nexttrack"}, "playing"));
    waitForToolbar({"Précédent (disabled)", "Pause (disabled)", "Suivant"});
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(ids[0], 0x1800), 0);
    EXPECT_TRUE(driver.nextCall("PostWebMessageAsJson", 300).is_null());

    // Another DPI: the icons again, at its size.
    RECT suggested{};
    GetWindowRect(hwnd, &suggested);
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    Json scaled = lastToolbar();
    EXPECT_EQ(scaled["call"], "ThumbBarUpdateButtons");
    EXPECT_EQ(scaled["buttons"][0]["icon"]["width"], 24);

    // Explorer restarted: a new taskbar list, the toolbar added again as it is now.
    SendMessageW(hwnd, created, 0, 0);
    calls = recorded(log);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 3]["call"], "CoCreateInstance");
    EXPECT_EQ(calls.back()["call"], "ThumbBarAddButtons");
    EXPECT_EQ(shown(calls.back()),
              (std::vector<std::string>{"Précédent (disabled)", "Pause (disabled)", "Suivant"}));

    // What no program document may report: refused, the toolbar unchanged.
    std::size_t before = recorded(log).size();
    pageReports(report({"play", "pause"}), "https://other.example/");
    pageReports(report({"play", "pause"}), "about:blank");
    pageReports(report({"play", "stop"}));
    driver.messages(600);
    EXPECT_EQ(recorded(log).size(), before);

    // A new document: no buttons until it reports.
    driver.sendEvent({{"event", "contentLoading"}, {"navigationId", 99}});
    waitForToolbar({"hidden"});

    window->requestClose();
    window->runLoop();
    CoUninitialize();
}

} // namespace
} // namespace zkm
