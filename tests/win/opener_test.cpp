// openExternal on real folders under Wine: the process it starts (the system folder's rundll32.exe, which
// the tests' fixture replaces with a stand-in that records how it was started), and the error texts.
#include <windows.h>

#include <algorithm>
#include <gtest/gtest.h>

#include "platform/win32/process.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/wide.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_folder.hpp"

namespace zkm
{
namespace
{

struct Record
{
    std::string commandLine;
    std::string program;
    std::string cwd;
    std::string handles;
    std::string stray;
    std::vector<std::string> environment;
};

std::vector<Record> parseRecords(const std::string& log)
{
    std::vector<Record> records;
    Record current;
    std::size_t line = 0;
    std::size_t start = 0;
    while (start < log.size())
    {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos)
            break; // a record still being written
        std::string text = log.substr(start, end - start);
        start = end + 1;
        auto value = [&text](std::string_view key) {
            return text.rfind(key, 0) == 0 ? text.substr(key.size()) : std::string();
        };
        if (line == 0)
            current.commandLine = text;
        else if (text == "end")
        {
            records.push_back(current);
            current = Record{};
            line = 0;
            continue;
        }
        else if (text.rfind("program=", 0) == 0)
            current.program = value("program=");
        else if (text.rfind("cwd=", 0) == 0)
            current.cwd = value("cwd=");
        else if (text.rfind("stdin=", 0) == 0)
            current.handles = text;
        else if (text.rfind("stray=", 0) == 0)
            current.stray = value("stray=");
        else if (text.rfind("env=", 0) == 0)
            current.environment.push_back(value("env="));
        ++line;
    }
    return records;
}

std::string utf8(const std::wstring& text)
{
    return win32::fromWide(text);
}

// What FormatMessageW says for `code` on this machine, asked here independently of the program.
std::string formatMessage(DWORD code, DWORD language)
{
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0)
        return std::string();
    std::wstring text(buffer, length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n'))
        text.pop_back();
    return utf8(text);
}

// The one handler the opener starts.
std::string systemHandler()
{
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return utf8(std::wstring(folder, length) + L"\\rundll32.exe");
}

// A working folder, a folder on "path", and the record file. Each case starts the open_url tool in
// `work` with "path" set to the folders it needs.
struct Opener : testing::Test
{
    test::TempFolder work;
    test::TempFolder bin;
    test::TempFolder other;
    std::wstring log = other / L"records.txt";
    std::wstring stand_in = test::buildFile(L"tools\\rundll32.exe");

    // A copy of the stand-in where a search of the path or the current directory would find it first.
    void plantHandler(const std::wstring& folder)
    {
        ASSERT_TRUE(test::copyFile(stand_in, folder + L"\\rundll32.exe"));
    }

    test::ProcessResult open(const std::vector<std::wstring>& urls, std::wstring path,
                             std::vector<std::pair<std::wstring, std::wstring>> variables = {})
    {
        test::ProcessOptions options;
        options.application = test::buildFile(L"tools\\open_url.exe");
        std::vector<std::wstring> arguments{L"open_url.exe"};
        arguments.insert(arguments.end(), urls.begin(), urls.end());
        options.commandLine = test::commandLineOf(arguments);
        options.currentDirectory = work.path();
        variables.emplace_back(L"PATH", path);
        variables.emplace_back(L"ZKM_RUNDLL32_LOG", log);
        options.environment = test::environmentWith(variables);
        test::ProcessResult result = test::runProcess(options, 60000);
        // Under load, Wine now and then fails to start a process at all: its creation ends with
        // ERROR_INTERNAL_ERROR before the program runs, and the opener rightly reports it. That start
        // is made once more, as the test runner does for the test programs themselves; any other
        // outcome stands.
        if (result.output ==
            "fork/exec " + systemHandler() + ": " +
                formatMessage(ERROR_INTERNAL_ERROR, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)) + "\n")
        {
            test::removeAll(log);
            result = test::runProcess(options, 60000);
        }
        return result;
    }

    // The records once `count` handlers have written theirs (they run on their own).
    std::vector<Record> waitForRecords(std::size_t count)
    {
        std::vector<Record> records;
        // The handlers run on their own; on a loaded machine Wine may take many seconds to start them.
        for (int waited = 0; waited < 60000; waited += 50)
        {
            records = parseRecords(test::readFile(log));
            if (records.size() >= count)
                break;
            Sleep(50);
        }
        return records;
    }
};

TEST_F(Opener, StartsTheHandlerWithTheCommandLineEnvironmentAndNullHandles)
{
    plantHandler(bin.path());
    std::wstring strayFile = other / L"stray.txt";
    ASSERT_TRUE(test::writeFile(strayFile, "x"));
    test::ProcessResult result = open({L"HTTPS://Example.COM/a b?q=\"x y\"\\#f\u00e9"}, bin.path(),
                                      {{L"ZKM_MARKER", L"caf\u00e9"}, {L"ZKM_STRAY_FILE", strayFile}});
    ASSERT_EQ(result.exitCode, 0u) << result.output;
    EXPECT_EQ(result.output, "ok\n");

    std::vector<Record> records = waitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    const Record& record = records[0];
    EXPECT_EQ(record.commandLine, "rundll32.exe url.dll,FileProtocolHandler "
                                  "https://Example.COM/a%20b?q=%22x%20y%22%5C#f%C3%A9");
    EXPECT_EQ(record.program, systemHandler());
    EXPECT_EQ(record.cwd, utf8(work.path()));
    EXPECT_EQ(record.handles, "stdin=char stdout=char stderr=char");
    EXPECT_EQ(record.stray, "absent");
    auto has = [&record](const std::string& entry) {
        return std::find(record.environment.begin(), record.environment.end(), entry) !=
               record.environment.end();
    };
    EXPECT_TRUE(has("ZKM_MARKER=caf\xC3\xA9"));
    EXPECT_TRUE(has("PATH=" + utf8(bin.path())));
}

// Wine writes its own SystemRoot into the environment of every process it starts, whatever the
// creator passed, so here the handler can only show that it has exactly one; the unit tests show
// what the opener adds to the environment it passes.
TEST_F(Opener, HandlerHasOneSystemRootWhenTheEnvironmentLacksIt)
{
    test::ProcessResult result = open({L"https://h/"}, bin.path(), {{L"ZKM_UNSET", L"SYSTEMROOT"}});
    ASSERT_EQ(result.exitCode, 0u) << result.output;
    std::vector<Record> records = waitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    wchar_t windows[MAX_PATH];
    UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    std::vector<std::string> found;
    for (const std::string& entry : records[0].environment)
    {
        std::wstring name = *win32::toWide(entry.substr(0, entry.find('=', 1)));
        if (CompareStringOrdinal(name.c_str(), -1, L"SYSTEMROOT", -1, TRUE) == CSTR_EQUAL)
            found.push_back(entry.substr(entry.find('=', 1) + 1));
    }
    EXPECT_EQ(found, std::vector<std::string>{utf8(std::wstring(windows, length))});
}

TEST_F(Opener, StartsOneHandlerPerCall)
{
    test::ProcessResult result = open({L"https://h/x", L"https://h/x"}, bin.path());
    ASSERT_EQ(result.exitCode, 0u) << result.output;
    std::vector<Record> records = waitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].commandLine, "rundll32.exe url.dll,FileProtocolHandler https://h/x");
    EXPECT_EQ(records[1].commandLine, records[0].commandLine);
}

TEST_F(Opener, StartsOnlyTheSystemFoldersHandler)
{
    // Copies in the current directory and on the path, and a batch file that PATHEXT would take first:
    // a search would start one of them. The batch file would write its own line into the record file.
    plantHandler(work.path());
    plantHandler(bin.path());
    ASSERT_TRUE(test::writeFile(bin / L"rundll32.exe.bat", "@echo planted>>\"%ZKM_RUNDLL32_LOG%\"\r\n"));
    struct Row
    {
        const char* name;
        std::wstring path;
        std::vector<std::pair<std::wstring, std::wstring>> variables;
    } rows[] = {
        {"a folder on the path", bin.path(), {}},
        {"PATHEXT", bin.path(), {{L"PATHEXT", L".BAT;.EXE"}}},
        {"the current directory", other.path(), {}},
        {"a relative folder on the path", L"..\\" + bin.path().substr(bin.path().rfind(L'\\') + 1), {}},
        {"no path at all", L"", {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        test::removeAll(log);
        test::ProcessResult result = open({L"https://h/"}, row.path, row.variables);
        EXPECT_EQ(result.output, "ok\n");
        std::vector<Record> records = waitForRecords(1);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].program, systemHandler());
        Sleep(200);
        EXPECT_EQ(test::readFile(log).find("planted"), std::string::npos);
        EXPECT_EQ(parseRecords(test::readFile(log)).size(), 1u);
    }
}

TEST_F(Opener, RefusedTextsStartNothing)
{
    test::ProcessResult result =
        open({L"http://h/", L"https://user@h/", L"https://h/\u202E#\n", L""}, bin.path());
    EXPECT_EQ(
        result.output,
        "Adresse HTTPS invalide\nAdresse HTTPS invalide\nAdresse HTTPS invalide\nAdresse HTTPS invalide\n");
    Sleep(200);
    EXPECT_EQ(test::readFile(log), "");
}

TEST_F(Opener, ReportsAFailedCreationWithTheSystemMessage)
{
    // A file that is no program, started the way the opener starts the handler.
    std::wstring notAProgram = bin / L"rundll32.exe";
    ASSERT_TRUE(test::writeFile(notAProgram, "not a program"));
    Result<> result = win32::startDetached(utf8(notAProgram), "rundll32.exe", {});
    ASSERT_FALSE(result);
    std::string prefix = "fork/exec " + utf8(notAProgram) + ": ";
    ASSERT_EQ(result.error().message.rfind(prefix, 0), 0u) << result.error().message;
    EXPECT_EQ(result.error().message.substr(prefix.size()),
              formatMessage(ERROR_BAD_EXE_FORMAT, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)));
}

TEST(SystemMessage, IsTheSystemsTextOrTheErrorNumber)
{
    for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT})
    {
        std::string expected = formatMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        if (expected.empty())
            expected = formatMessage(code, 0);
        ASSERT_FALSE(expected.empty()) << code;
        EXPECT_EQ(win32::systemMessage(code), expected);
        EXPECT_NE(expected.back(), '\n');
    }
    EXPECT_EQ(win32::systemMessage(0x2000BEEF), "winapi error #536919791");
}

} // namespace
} // namespace zkm
