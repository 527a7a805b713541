// The program's hand-written WebView2 declarations against Microsoft's official WebView2.h, which is
// included here inside the namespace `ms` so that both sets of names live side by side. The list of what
// we declare is generated from platform/webview2/interfaces.hpp (declarations.cmake), so a newly declared
// interface, method, constant or field is checked without being listed again. A mismatch of types, enum
// values or struct layout stops the build with the interface and method named; identifiers and vtable
// slots are compared when the test runs.
#include <windows.h>

#include <array>
#include <cstddef>
#include <eventtoken.h>
#include <oaidl.h>
#include <objidl.h>
#include <rpc.h>
#include <rpcndr.h>
#include <type_traits>
#include <utility>

// The official header comes first: its "typedef interface X X;" lines would otherwise name our global
// interfaces instead of declaring its own.
namespace ms
{
#include <WebView2.h>
using ::IUnknown; // so that ms::base names the base of any interface
} // namespace ms

#include <gtest/gtest.h>

#include "platform/webview2/interfaces.hpp"

namespace
{

// Maps an official type to ours: the interfaces, enums and structs by name, the rest unchanged.
template <class T> struct Ours
{
    using type = T;
};
template <class T> using OursT = typename Ours<T>::type;
template <class T> struct Ours<T*>
{
    using type = OursT<T>*;
};
template <class T> struct Ours<const T>
{
    using type = const OursT<T>;
};
template <class R, class C, class... A> struct Ours<R (C::*)(A...)>
{
    using type = R (OursT<C>::*)(OursT<A>...);
};
template <class R, class... A> struct Ours<R(A...)>
{
    using type = R(OursT<A>...);
};

#define ZKM_MAP(name)                                                                                        \
    template <> struct Ours<ms::name>                                                                        \
    {                                                                                                        \
        using type = ::name;                                                                                 \
    };
#define ZKM_INTERFACE(interface, base) ZKM_MAP(interface)
#define ZKM_DECLARED(interface) ZKM_MAP(interface)
#define ZKM_METHOD(interface, method)
#define ZKM_ENUM(enumeration) ZKM_MAP(enumeration)
#define ZKM_ENUM_CONSTANT(enumeration, constant)
#define ZKM_STRUCT(name) ZKM_MAP(name)
#define ZKM_FIELD(name, field)
#include "declared_webview2.inc"
#undef ZKM_INTERFACE
#undef ZKM_DECLARED
#undef ZKM_ENUM
#undef ZKM_STRUCT
#define ZKM_INTERFACE(interface, base)
#define ZKM_DECLARED(interface)
#define ZKM_ENUM(enumeration)
#define ZKM_STRUCT(name)

// The enumerations have the official size and values.
#undef ZKM_ENUM_CONSTANT
#define ZKM_ENUM_CONSTANT(enumeration, constant)                                                             \
    static_assert(sizeof(::enumeration) == sizeof(ms::enumeration), #enumeration ": size");                  \
    static_assert(static_cast<long long>(::constant) == static_cast<long long>(ms::constant),                \
                  #enumeration "::" #constant ": value");
#include "declared_webview2.inc"
#undef ZKM_ENUM_CONSTANT
#define ZKM_ENUM_CONSTANT(enumeration, constant)

// Every method takes the same parameter types (after mapping the official names to ours).
#undef ZKM_INTERFACE
#undef ZKM_METHOD
#define ZKM_INTERFACE(interface, base)                                                                       \
    static_assert(std::is_base_of_v<ms::base, ms::interface>, #interface ": base " #base);
#define ZKM_METHOD(interface, method)                                                                        \
    static_assert(std::is_same_v<OursT<decltype(&ms::interface::method)>, decltype(&::interface::method)>,   \
                  #interface "::" #method ": parameter types");
#include "declared_webview2.inc"
#undef ZKM_INTERFACE
#undef ZKM_METHOD
#define ZKM_INTERFACE(interface, base)
#define ZKM_METHOD(interface, method)

// The structs have the same size and every field of ours sits at the official offset with the same type.
#undef ZKM_STRUCT
#undef ZKM_FIELD
#define ZKM_STRUCT(name) static_assert(sizeof(::name) == sizeof(ms::name), #name ": size");
#define ZKM_FIELD(name, field)                                                                               \
    static_assert(offsetof(::name, field) == offsetof(ms::name, field), #name "::" #field ": offset");       \
    static_assert(std::is_same_v<OursT<decltype(ms::name::field)>, decltype(::name::field)>,                 \
                  #name "::" #field ": type");
#include "declared_webview2.inc"
#undef ZKM_STRUCT
#undef ZKM_FIELD
#define ZKM_STRUCT(name)
#define ZKM_FIELD(name, field)

// The loader's exports as the program calls them.
static_assert(std::is_same_v<OursT<decltype(ms::GetAvailableCoreWebView2BrowserVersionString)>,
                             zkm::webview2::GetVersionFunction>,
              "GetAvailableCoreWebView2BrowserVersionString: parameter types");
static_assert(std::is_same_v<OursT<decltype(ms::CreateCoreWebView2EnvironmentWithOptions)>,
                             zkm::webview2::CreateEnvironmentFunction>,
              "CreateCoreWebView2EnvironmentWithOptions: parameter types");

// A recording object: its vtable holds one function per slot, and each notes its own slot number, so a
// call through an interface pointer shows which slot that method uses.
std::size_t g_calledSlot = 0;

template <std::size_t Slot> HRESULT STDMETHODCALLTYPE recordSlot(void*)
{
    g_calledSlot = Slot;
    return S_OK;
}

using SlotFunction = HRESULT(STDMETHODCALLTYPE*)(void*);

template <std::size_t... Slot>
constexpr std::array<SlotFunction, sizeof...(Slot)> slotTable(std::index_sequence<Slot...>)
{
    return {&recordSlot<Slot>...};
}

// ICoreWebView2 has the most methods we declare; the official interfaces may have many more.
constexpr auto kSlots = slotTable(std::make_index_sequence<128>());

struct Recorder
{
    const SlotFunction* vtable = kSlots.data();
};

template <class R, class C, class... A> std::size_t slotOf(R (C::*method)(A...))
{
    Recorder recorder;
    g_calledSlot = kSlots.size();
    // The recorder stands in for an object of the interface (built without strict aliasing).
    C* object = static_cast<C*>(static_cast<void*>(&recorder));
    (object->*method)(A{}...);
    return g_calledSlot;
}

struct Checked
{
    const char* name;
    std::size_t ours;
    std::size_t official;
};

TEST(WebView2Declarations, EveryMethodUsesTheOfficialSlot)
{
    const Checked methods[] = {
#undef ZKM_METHOD
#define ZKM_METHOD(interface, method)                                                                        \
    {#interface "::" #method, slotOf(&::interface::method), slotOf(&ms::interface::method)},
#include "declared_webview2.inc"
    };
    for (const Checked& method : methods)
        EXPECT_EQ(method.ours, method.official) << method.name << ": vtable slot";
    EXPECT_GT(std::size(methods), 100u);
}
#undef ZKM_METHOD
#define ZKM_METHOD(interface, method)

TEST(WebView2Declarations, EveryInterfaceHasTheOfficialIdentifier)
{
    struct Identified
    {
        const char* name;
        GUID ours;
        GUID official;
    };
    const Identified interfaces[] = {
#undef ZKM_INTERFACE
#define ZKM_INTERFACE(interface, base) {#interface, __uuidof(::interface), ms::IID_##interface},
#include "declared_webview2.inc"
    };
    for (const Identified& entry : interfaces)
        EXPECT_TRUE(IsEqualGUID(entry.ours, entry.official)) << entry.name << ": IID";
    EXPECT_GT(std::size(interfaces), 20u);
#ifdef ZKM_NEWEST_SDK
    // The newest SDK knows every interface we declare: none goes unchecked.
    EXPECT_EQ(std::size(interfaces), std::size_t{ZKM_INTERFACES_DECLARED});
#endif
}

} // namespace
