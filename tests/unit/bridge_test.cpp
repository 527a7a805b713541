// The host side of the page functions: request decoding, parameter decoding, settle scripts and the
// handling of one web message, including what a hostile page can post.
#include <gtest/gtest.h>
#include <random>

#include "page/bridge.hpp"

namespace zkm
{
namespace
{

struct DecodeCase
{
    std::string text;
    std::int64_t id;
    std::string method;
    std::vector<std::string> params;
};

TEST(Bridge, DecodesRequestsWhateverTheLetterCaseAndIgnoresOtherMembers)
{
    const DecodeCase cases[] = {
        {R"({"id":1,"method":"zorvekOpenExternal","params":["https://a.example/"]})",
         1,
         "zorvekOpenExternal",
         {R"("https://a.example/")"}},
        {R"({"ID":7,"Method":"m","PARAMS":[1,null,{"a":[true]}]})", 7, "m", {"1", "null", R"({"a":[true]})"}},
        {"{}", 0, "", {}},
        {R"({"id":null,"method":null,"params":null})", 0, "", {}},
        {R"({"id":2,"extra":{"deep":[1,2]},"idx":"no","method":"m"})", 2, "m", {}},
        {R"({"id":1,"iD":2})", 2, "", {}},
        // Members are taken in the order of the text: the last of the names that match wins, null keeps.
        {R"({"id":1,"ID":2,"id":3,"Id":null})", 3, "", {}},
        {R"({"method":"a","Method":"b","method":"c","METHOD":"d","method":null})", 0, "d", {}},
        {R"({"params":[1],"PARAMS":["x"],"params":null})", 0, "", {R"("x")"}},
        {R"({"id":-5})", -5, "", {}},
        {R"({"id":9223372036854775807})", INT64_MAX, "", {}},
        {R"({"id":-9223372036854775808})", INT64_MIN, "", {}},
        {" \n{\"id\" : 3 }\t", 3, "", {}},
        // Lone surrogates, as JSON.stringify writes them, become U+FFFD; pairs and escaped backslashes stay.
        {R"({"params":["\ud800x","\udc00","\ud83d\ude00","\\ud800"]})",
         0,
         "",
         {"\"\xEF\xBF\xBDx\"", "\"\xEF\xBF\xBD\"", "\"\xF0\x9F\x98\x80\"", R"("\\ud800")"}},
        {R"({"method":"\ud800\ud800"})", 0, "\xEF\xBF\xBD\xEF\xBF\xBD", {}},
        {R"({"params":["a\"[[[[\ud800"]})", 0, "", {"\"a\\\"[[[[\xEF\xBF\xBD\""}},
    };
    for (const DecodeCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto request = decodeRequest(c.text);
        ASSERT_TRUE(request) << request.error().message;
        EXPECT_EQ(request->id, c.id);
        EXPECT_EQ(request->method, c.method);
        EXPECT_EQ(request->params, c.params);
    }
}

TEST(Bridge, RefusesTextThatIsNoRequest)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "parse error"},
        {"hello", "parse error"},
        {R"({"id":1} x)", "parse error"},
        {R"({"id":1)", "parse error"},
        {"[1]", "must be an object, but is array"},
        {"null", "must be an object, but is null"},
        {"\"text\"", "must be an object, but is string"},
        {R"({"id":"1"})", "id must be a number, but is string"},
        {R"({"id":1.5})", "id 1.5 is not an integer"},
        {R"({"id":1e3})", "is not an integer"},
        {R"({"id":9223372036854775808})", "out of the range"},
        {R"({"id":-9223372036854775809})", "is not an integer"},
        {R"({"id":1e400})", "number overflow"},
        {R"({"method":5})", "method must be a string, but is number"},
        {R"({"params":"x"})", "params must be an array, but is string"},
        {R"({"params":{}})", "params must be an array, but is object"},
        {"{\"method\":\"\xFF\"}", "parse error"},
        {std::string("{\"method\":\"a\0b\"}", 16), "parse error"},
        {std::string(100000, '['), "nesting deeper than 512 levels"},
    };
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE(text.substr(0, 60));
        auto request = decodeRequest(text);
        ASSERT_FALSE(request);
        EXPECT_NE(request.error().message.find(expected), std::string::npos) << request.error().message;
        EXPECT_EQ(request.error().message.find("json.exception"), std::string::npos);
    }
}

// A conversion of a long number's text is quadratic in MinGW's run time: the decoder refuses any number
// token beyond the bound, wherever it stands, and never takes text inside strings for one.
TEST(Bridge, NumbersLongerThanTheBoundAreRefused)
{
    const std::string atBound = "0." + std::string(kMaxNumberLength - 2, '3');
    const std::string digits(kMaxNumberLength + 1, '7');
    const std::string huge(kMaxRequestBytes - 1024, '3');
    const std::pair<std::string, std::vector<std::string>> accepted[] = {
        {R"({"params":[)" + atBound + "]}", {atBound}},
        // The longest numbers JSON.stringify writes.
        {R"({"params":[-2.2250738585072014e-308,-1.7976931348623157e+308,-123456789012345680000]})",
         {"-2.2250738585072014e-308", "-1.7976931348623157e+308", "-123456789012345680000"}},
        // Digits in strings, also after an escaped quote, and in member names.
        {R"({"params":["https://a.example/)" + huge + R"("]})", {R"("https://a.example/)" + huge + '"'}},
        {R"({"params":["a\")" + digits + R"("],")" + digits + R"(":1})", {R"("a\")" + digits + '"'}},
    };
    for (const auto& [text, params] : accepted)
    {
        SCOPED_TRACE(text.substr(0, 80));
        auto request = decodeRequest(text);
        ASSERT_TRUE(request) << request.error().message;
        EXPECT_EQ(request->params, params);
    }

    const std::string refused[] = {
        R"({"id":1,"method":"m","params":[0.)" + std::string(kMaxNumberLength - 1, '3') + "]}",
        R"({"id":1,"method":"m","params":[0.)" + huge + "]}",   // a long fraction
        R"({"id":1.)" + huge + R"(,"method":"m","params":[]})", // a long float id
        R"({"id":1,"method":"m","params":[1)" + huge + "]}",    // a long integer mantissa
        R"({"id":-)" + digits + "}",                            // an id beyond 64 bits
        R"({"params":[1e-)" + digits + "]}",                    // a long exponent
        R"({"other":{"a":[)" + digits + "]}}",                  // in an ignored member
        R"({"params":["a\\",)" + digits + "]}",                 // after an escaped backslash
        R"({"id":"x","params":[)" + digits + "]}",              // after a member of the wrong type
        digits,                                                 // alone
        "1" + huge,                                             // unfinished
    };
    for (const std::string& text : refused)
    {
        SCOPED_TRACE(text.substr(0, 80));
        auto request = decodeRequest(text);
        ASSERT_FALSE(request);
        EXPECT_EQ(request.error().message, "a number longer than 64 characters is refused");
    }
}

TEST(Bridge, NestingIsAcceptedUpToTheLimit)
{
    auto nested = [](int depth) {
        // The request object is the first level, the params array the second.
        return "{\"params\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    auto deepest = decodeRequest(nested(kMaxRequestDepth));
    ASSERT_TRUE(deepest) << deepest.error().message;
    EXPECT_EQ(deepest->params.size(), 1u);
    EXPECT_FALSE(decodeRequest(nested(kMaxRequestDepth + 1)));
}

TEST(Bridge, DescriptionOfAHugeBadTokenIsCut)
{
    std::string text = "{\"method\":\"" + std::string(1 << 20, 'x');
    auto request = decodeRequest(text);
    ASSERT_FALSE(request);
    EXPECT_LT(request.error().message.size(), 400u);
    // Within the size bound the decoder reads the token and quotes it: the cut keeps the line short.
    auto withinBound = decodeRequest(text.substr(0, kMaxRequestBytes));
    ASSERT_FALSE(withinBound);
    EXPECT_NE(withinBound.error().message.find("parse error"), std::string::npos);
    EXPECT_LT(withinBound.error().message.size(), 400u);
}

TEST(Bridge, MessagesLongerThanTheBoundAreRefusedUnread)
{
    const std::string head = R"({"id":1,"method":"zorvekOpenExternal","params":["https://a.example/?q=)";
    auto call = [&](std::size_t size) { return head + std::string(size - head.size() - 3, 'q') + "\"]}"; };
    auto longest = decodeRequest(call(kMaxRequestBytes));
    ASSERT_TRUE(longest) << longest.error().message;
    EXPECT_EQ(longest->params.front().size(), kMaxRequestBytes - head.size() + 20);
    auto tooLong = decodeRequest(call(kMaxRequestBytes + 1));
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().message, "a request longer than 262144 bytes is refused");
}

TEST(Bridge, DecodesTextParameters)
{
    EXPECT_EQ(decodeTextParameter(R"("https://a.example/?q=1")").value(), "https://a.example/?q=1");
    EXPECT_EQ(decodeTextParameter("null").value(), "");
    EXPECT_EQ(decodeTextParameter(R"("a\u0000b")").value(), std::string("a\0b", 3));
    const std::pair<std::string, std::string> refused[] = {
        {"42", "type must be string, but is number"},
        {"true", "type must be string, but is boolean"},
        {"[]", "type must be string, but is array"},
        {"{}", "type must be string, but is object"},
    };
    for (const auto& [json, expected] : refused)
    {
        auto text = decodeTextParameter(json);
        ASSERT_FALSE(text) << json;
        EXPECT_EQ(text.error().message, expected);
    }
}

TEST(Bridge, SettleScriptsResolveWithNullOrRejectWithTheTextThenClearTheEntry)
{
    EXPECT_EQ(settleScript(3, {}), "window._rpc[3].resolve(null);window._rpc[3]=undefined;");
    EXPECT_EQ(settleScript(-12, fail("Adresse HTTPS invalide")),
              R"(window._rpc[-12].reject("Adresse HTTPS invalide");window._rpc[-12]=undefined;)");
    // Quotes, backslashes, line breaks and script-closing text stay inside the literal.
    EXPECT_EQ(settleScript(1, fail("a\"b\\c\n</script>\xE2\x80\xA8")),
              "window._rpc[1].reject(\"a\\\"b\\\\c\\n</script>\xE2\x80\xA8\");window._rpc[1]=undefined;");
}

// A bridge whose only function records its argument and answers as told.
struct BridgeFixture
{
    std::vector<std::string> calls;
    Result<> answer;
    PageBridge bridge{[this](const std::string& name) -> std::optional<HostFunction> {
        if (name != "zorvekOpenExternal")
            return std::nullopt;
        return [this](const std::string& url) -> Result<> {
            calls.push_back(url);
            return answer;
        };
    }};
};

struct MessageCase
{
    std::string text;
    std::vector<std::string> calls;
    std::optional<std::string> error; // nullopt: fulfilled
};

TEST(Bridge, HandlesEachWellFormedCallWithOneSettleAndTheEcho)
{
    const MessageCase cases[] = {
        {R"({"id":1,"method":"zorvekOpenExternal","params":["https://a.example/"]})",
         {"https://a.example/"},
         {}},
        {R"({"id":2,"method":"zorvekOpenExternal","params":[]})", {}, "function arguments mismatch"},
        {R"({"id":3,"method":"zorvekOpenExternal","params":["a","b"]})", {}, "function arguments mismatch"},
        {R"({"id":4,"method":"zorvekOpenExternal","params":[null]})", {""}, {}},
        {R"({"id":5,"method":"zorvekOpenExternal","params":[42]})", {}, "type must be string, but is number"},
        {R"({"id":6,"method":"somethingElse","params":[1,2,3]})", {}, {}},
        {R"({"id":7,"method":"ZORVEKOPENEXTERNAL","params":["x"]})", {}, {}},
    };
    for (const MessageCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        BridgeFixture f;
        MessageHandling handling = f.bridge.receive(c.text);
        EXPECT_FALSE(handling.diagnostic);
        EXPECT_EQ(handling.echo, c.text);
        EXPECT_EQ(f.calls, c.calls);
        ASSERT_TRUE(handling.settle);
        if (c.error)
        {
            ASSERT_FALSE(handling.settle->outcome);
            EXPECT_EQ(handling.settle->outcome.error().message, *c.error);
        }
        else
        {
            EXPECT_TRUE(handling.settle->outcome);
        }
    }
}

TEST(Bridge, PassesTheHostFunctionsFailureToThePage)
{
    BridgeFixture f;
    f.answer = fail("Adresse HTTPS invalide");
    MessageHandling handling =
        f.bridge.receive(R"({"id":9,"method":"zorvekOpenExternal","params":["http://a/"]})");
    ASSERT_TRUE(handling.settle);
    EXPECT_EQ(f.bridge.settleScript(*handling.settle),
              R"(window._rpc[9].reject("Adresse HTTPS invalide");window._rpc[9]=undefined;)");
}

TEST(Bridge, UndecodableMessagesGetTheDiagnosticLineAndNoAnswer)
{
    BridgeFixture f;
    MessageHandling text = f.bridge.receive("{\"id\":");
    ASSERT_TRUE(text.diagnostic);
    EXPECT_TRUE(text.diagnostic->starts_with("invalid RPC message: parse error")) << *text.diagnostic;
    EXPECT_FALSE(text.settle);
    EXPECT_EQ(text.echo, "{\"id\":");

    // A message that is not a string is decoded as the empty text, and there is no text to echo.
    MessageHandling notText = f.bridge.receive(std::nullopt);
    ASSERT_TRUE(notText.diagnostic);
    EXPECT_TRUE(notText.diagnostic->starts_with("invalid RPC message: ")) << *notText.diagnostic;
    EXPECT_FALSE(notText.settle);
    EXPECT_FALSE(notText.echo);
    EXPECT_TRUE(f.calls.empty());
}

TEST(Bridge, SettlesAreDroppedOnceTheDocumentThatMadeTheCallIsReplaced)
{
    BridgeFixture f;
    const std::string call = R"({"id":1,"method":"zorvekOpenExternal","params":["https://a.example/"]})";
    Settle old = *f.bridge.receive(call).settle;
    f.bridge.newDocument();
    EXPECT_FALSE(f.bridge.settleScript(old));
    Settle current = *f.bridge.receive(call).settle;
    EXPECT_EQ(f.bridge.settleScript(current), "window._rpc[1].resolve(null);window._rpc[1]=undefined;");
}

// Thousands of random and mangled messages: each is either answered once or reported, nothing crashes.
TEST(Bridge, SurvivesHostileMessages)
{
    const std::string seeds[] = {
        R"({"id":1,"method":"zorvekOpenExternal","params":["https://a.example/"]})",
        R"({"ID":-1,"params":[[{"a":null}],1e308,"\ud800"]})",
        R"([{"id":{}},"\u0000",true,false,null])",
    };
    std::mt19937 random(20261216);
    BridgeFixture f;
    int answered = 0;
    int reported = 0;
    for (int round = 0; round < 5000; ++round)
    {
        std::string text = seeds[round % 3];
        int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits && !text.empty(); ++e)
        {
            std::size_t at = random() % text.size();
            switch (random() % 4)
            {
            case 0:
                text[at] = static_cast<char>(random() % 256);
                break;
            case 1:
                text.erase(at, 1 + random() % 4);
                break;
            case 2:
                text.insert(at, std::string(1 + random() % 3, "[{\"\\:,0-e"[random() % 9]));
                break;
            default:
                text.insert(at, text.substr(random() % text.size(), random() % 16));
                break;
            }
        }
        MessageHandling handling = f.bridge.receive(text);
        EXPECT_NE(handling.settle.has_value(), handling.diagnostic.has_value()) << text;
        (handling.settle ? answered : reported)++;
        EXPECT_EQ(handling.echo, text);
    }
    EXPECT_GT(answered, 100);
    EXPECT_GT(reported, 100);
}

} // namespace
} // namespace zkm
