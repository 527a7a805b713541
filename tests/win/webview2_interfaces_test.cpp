// The hand-written WebView2 declarations against the engine's vtable layout and identifiers: a method
// in the wrong slot would call another method of the real engine.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

#include "platform/webview2/interfaces.hpp"

namespace
{

// GCC's pointer to a virtual member holds 1 + the byte offset of its vtable entry.
template <class Method> std::size_t slotOf(Method method)
{
    // Under the Itanium C++ ABI, which GCC follows, a pointer to a member function is a pair of
    // words: a function address or, for a virtual one, the encoded table offset, then the
    // adjustment of `this`. This struct mirrors that pair, so the first word can be read without
    // calling anything.
    struct
    {
        // For a virtual method this is odd (1 plus a multiple of the pointer size). On a 64-bit
        // build slot 3 lies at byte 24 and is stored as 25, and (25 - 1) / 8 gives 3 again.
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    } raw;
    // Stops the build where member pointers have another size, as with compilers that store one
    // word for a simple class. There the copy below would read past the argument and the slot
    // would mean nothing.
    static_assert(sizeof(raw) == sizeof(method));
    // Copied bytewise because the language offers no cast from a member pointer to an integer, and
    // reading it through another type would break the aliasing rules.
    std::memcpy(&raw, &method, sizeof(raw));
    return (raw.pointer - 1) / sizeof(void*);
}

// One row of the layout table: a label for the failure message, the slot the compiler gave our
// declaration and the slot the engine uses.
struct Slot
{
    const char* name;
    std::size_t actual;
    // Counted from zero over the whole table, inherited entries included. The three IUnknown
    // methods take slots 0 to 2, so the first method an interface declares itself is expected in
    // slot 3.
    std::size_t expected;
};

// A COM call is only an index into a table, so a forgotten, added or swapped declaration still
// compiles and links. This test makes such a slip visible before the real engine is called.
TEST(WebView2Interfaces, MethodsSitInTheEnginesSlots)
{
    // The rows are samples, not the full method list. A method missing or added ahead of a sampled
    // one shifts it, so late rows guard everything declared before them: with one declaration too
    // few before Navigate, it would report 4 instead of 5. Two neighbours swapped between samples
    // would go unnoticed, so a newly used method deserves a row of its own.
    const Slot slots[] = {
        {"Environment::CreateCoreWebView2Controller",
         slotOf(&ICoreWebView2Environment::CreateCoreWebView2Controller), 3},
        {"Environment::remove_NewBrowserVersionAvailable",
         slotOf(&ICoreWebView2Environment::remove_NewBrowserVersionAvailable), 7},
        {"Controller::put_Bounds", slotOf(&ICoreWebView2Controller::put_Bounds), 6},
        {"Controller::MoveFocus", slotOf(&ICoreWebView2Controller::MoveFocus), 12},
        {"Controller::add_AcceleratorKeyPressed", slotOf(&ICoreWebView2Controller::add_AcceleratorKeyPressed),
         19},
        {"Controller::NotifyParentWindowPositionChanged",
         slotOf(&ICoreWebView2Controller::NotifyParentWindowPositionChanged), 23},
        {"Controller::get_CoreWebView2", slotOf(&ICoreWebView2Controller::get_CoreWebView2), 25},
        {"WebView::get_Settings", slotOf(&ICoreWebView2::get_Settings), 3},
        {"WebView::Navigate", slotOf(&ICoreWebView2::Navigate), 5},
        {"WebView::NavigateToString", slotOf(&ICoreWebView2::NavigateToString), 6},
        {"WebView::add_ContentLoading", slotOf(&ICoreWebView2::add_ContentLoading), 9},
        {"WebView::add_NavigationCompleted", slotOf(&ICoreWebView2::add_NavigationCompleted), 15},
        {"WebView::add_PermissionRequested", slotOf(&ICoreWebView2::add_PermissionRequested), 23},
        {"WebView::AddScriptToExecuteOnDocumentCreated",
         slotOf(&ICoreWebView2::AddScriptToExecuteOnDocumentCreated), 27},
        {"WebView::ExecuteScript", slotOf(&ICoreWebView2::ExecuteScript), 29},
        {"WebView::PostWebMessageAsJson", slotOf(&ICoreWebView2::PostWebMessageAsJson), 32},
        {"WebView::PostWebMessageAsString", slotOf(&ICoreWebView2::PostWebMessageAsString), 33},
        {"WebView::add_WebMessageReceived", slotOf(&ICoreWebView2::add_WebMessageReceived), 34},
        {"WebView::add_NewWindowRequested", slotOf(&ICoreWebView2::add_NewWindowRequested), 44},
        {"WebView::add_WebResourceRequested", slotOf(&ICoreWebView2::add_WebResourceRequested), 55},
        {"WebView::remove_WindowCloseRequested", slotOf(&ICoreWebView2::remove_WindowCloseRequested), 60},
        {"Settings::put_AreDevToolsEnabled", slotOf(&ICoreWebView2Settings::put_AreDevToolsEnabled), 12},
        {"Settings::put_AreDefaultContextMenusEnabled",
         slotOf(&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled), 14},
        {"Settings::put_IsBuiltInErrorPageEnabled",
         slotOf(&ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled), 20},
        {"WebMessageArgs::TryGetWebMessageAsString",
         slotOf(&ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString), 5},
        {"PermissionArgs::get_PermissionKind",
         slotOf(&ICoreWebView2PermissionRequestedEventArgs::get_PermissionKind), 4},
        {"PermissionArgs::put_State", slotOf(&ICoreWebView2PermissionRequestedEventArgs::put_State), 7},
        {"PermissionArgs::GetDeferral", slotOf(&ICoreWebView2PermissionRequestedEventArgs::GetDeferral), 8},
        {"NewWindowArgs::get_Handled", slotOf(&ICoreWebView2NewWindowRequestedEventArgs::get_Handled), 7},
        {"Options::get_TargetCompatibleBrowserVersion",
         slotOf(&ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion), 7},
        {"Options::put_AllowSingleSignOnUsingOSPrimaryAccount",
         slotOf(&ICoreWebView2EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount), 10},
        {"Deferral::Complete", slotOf(&ICoreWebView2Deferral::Complete), 3},
        {"ContentLoadingArgs::get_NavigationId",
         slotOf(&ICoreWebView2ContentLoadingEventArgs::get_NavigationId), 4},
        {"Controller2::put_DefaultBackgroundColor",
         slotOf(&ICoreWebView2Controller2::put_DefaultBackgroundColor), 27},
        // After the 58 methods that versions 2 to 18 add to the first version's 61 slots.
        {"WebView19::put_MemoryUsageTargetLevel", slotOf(&ICoreWebView2_19::put_MemoryUsageTargetLevel), 120},
    };
    for (const Slot& slot : slots)
    {
        // The loop shares one assertion line, so without this trace a failure would show two
        // numbers and not the method they belong to.
        SCOPED_TRACE(slot.name);
        EXPECT_EQ(slot.actual, slot.expected);
    }
}

// One row of the identifier table. The actual value is what our declaration carries, and the
// expected one is kept as text so that it can be compared by eye with a published identifier.
struct Identifier
{
    const char* name;
    GUID actual;
    // Wide and in braces because IIDFromString accepts this form only.
    const wchar_t* expected;
};

// QueryInterface selects an interface by its identifier alone, so one wrong digit makes a correct
// layout unreachable or gets a pointer to something else.
TEST(WebView2Interfaces, IdentifiersAreTheEnginesOnes)
{
    const Identifier identifiers[] = {
        {"Environment", __uuidof(ICoreWebView2Environment), L"{b96d755e-0319-4e92-a296-23436f46a1fc}"},
        {"EnvironmentCompleted", __uuidof(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler),
         L"{4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d}"},
        {"ControllerCompleted", __uuidof(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler),
         L"{6c4819f3-c9b7-4260-8127-c9f5bde7f68c}"},
        {"Controller", __uuidof(ICoreWebView2Controller), L"{4d00c0d1-9434-4eb6-8078-8697a560334f}"},
        {"WebView", __uuidof(ICoreWebView2), L"{76eceacb-0462-4d94-ac83-423a6793775e}"},
        {"Settings", __uuidof(ICoreWebView2Settings), L"{e562e4f0-d7fa-43ac-8d71-c05150499f00}"},
        {"PermissionArgs", __uuidof(ICoreWebView2PermissionRequestedEventArgs),
         L"{973ae2ef-ff18-4894-8fb2-3c758f046810}"},
        {"ExecuteScriptCompleted", __uuidof(ICoreWebView2ExecuteScriptCompletedHandler),
         L"{49511172-cc67-4bca-9923-137112f4c4cc}"},
        {"Options", __uuidof(ICoreWebView2EnvironmentOptions), L"{2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5}"},
        {"ContentLoading", __uuidof(ICoreWebView2ContentLoadingEventHandler),
         L"{364471e7-f2be-4910-bdba-d72077d51c4b}"},
        {"ContentLoadingArgs", __uuidof(ICoreWebView2ContentLoadingEventArgs),
         L"{0c8a1275-9b6b-4901-87ad-70df25bafa6e}"},
        {"Controller2", __uuidof(ICoreWebView2Controller2), L"{c979903e-d4ca-4228-92eb-47ee3fa96eab}"},
        {"WebView19", __uuidof(ICoreWebView2_19), L"{6921f954-79b0-437f-a997-c85811897c68}"},
    };
    for (const Identifier& identifier : identifiers)
    {
        SCOPED_TRACE(identifier.name);
        GUID expected{};
        // A fatal assertion: if the expected text itself is mistyped, there is nothing to compare
        // with, and the test ends here instead of blaming the declaration.
        ASSERT_EQ(IIDFromString(identifier.expected, &expected), S_OK);
        EXPECT_TRUE(IsEqualGUID(identifier.actual, expected));
    }
}

// These types cross the interface by value or through out pointers, so both sides must agree on
// their size. An enum narrower than 4 bytes, for instance, would be overrun when the engine writes
// a permission kind into it.
TEST(WebView2Interfaces, ValueTypesHaveTheEnginesSizes)
{
    EXPECT_EQ(sizeof(EventRegistrationToken), 8u);
    EXPECT_EQ(sizeof(COREWEBVIEW2_PERMISSION_KIND), 4u);
    EXPECT_EQ(sizeof(COREWEBVIEW2_PERMISSION_STATE), 4u);
    // Six 4-byte members: two counters and four BOOLs. Declaring the flags as C++ bool would
    // shrink the structure and move the later ones.
    EXPECT_EQ(sizeof(COREWEBVIEW2_PHYSICAL_KEY_STATUS), 24u);
    // Four one-byte channels without padding, handed over by value in put_DefaultBackgroundColor.
    EXPECT_EQ(sizeof(COREWEBVIEW2_COLOR), 4u);
}

} // namespace
