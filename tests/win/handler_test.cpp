// The engine handler objects: IUnknown as COM requires it, Invoke forwarding to the lambda, and
// exceptions kept on our side of the call.
#include <windows.h>

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/webview2/handler.hpp"

// A completion interface of the engine's shape, declared for the test only.
struct ITestCompletedHandler : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, IUnknown* result) = 0;
};
// Ties an IID to the type, which __uuidof and ComPtr::As need under MinGW. The two test interfaces
// have different IIDs, so a query for one cannot match the other.
__CRT_UUID_DECL(ITestCompletedHandler, 0x1b2a4c6d, 0x0e1f, 0x4a3b, 0x9c, 0x8d, 0x7e, 0x6f, 0x5a, 0x4b, 0x3c,
                0x2d)

struct IOtherHandler : IUnknown
{
    // Takes no arguments, unlike the first interface, so makeHandler is tried with two different
    // Invoke signatures.
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
__CRT_UUID_DECL(IOtherHandler, 0x2c3b5d7e, 0x1f20, 0x4b4c, 0xad, 0x9e, 0x8f, 0x70, 0x6b, 0x5c, 0x4d, 0x3e)

namespace zkm
{
namespace
{

using Microsoft::WRL::ComPtr;

TEST(Handler, AnswersIUnknownAndItsOwnInterfaceOnly)
{
    auto guard = std::make_shared<CallbackGuard>([] {});
    ComPtr<ITestCompletedHandler> handler =
        webview2::makeHandler<ITestCompletedHandler>(guard, [](HRESULT, IUnknown*) {});

    ComPtr<IUnknown> unknown;
    EXPECT_EQ(handler.As(&unknown), S_OK);
    ComPtr<ITestCompletedHandler> same;
    EXPECT_EQ(unknown.As(&same), S_OK);
    EXPECT_EQ(same.Get(), handler.Get());

    ComPtr<IOtherHandler> other;
    // Starts as a non-null dummy, never dereferenced, so the null check below proves that a
    // refused query clears the caller's pointer.
    IOtherHandler* raw = reinterpret_cast<IOtherHandler*>(1);
    EXPECT_EQ(handler->QueryInterface(__uuidof(IOtherHandler), reinterpret_cast<void**>(&raw)),
              E_NOINTERFACE);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(handler->QueryInterface(__uuidof(IUnknown), nullptr), E_POINTER);
}

TEST(Handler, TheLambdaLivesExactlyAsLongAsTheLastReference)
{
    auto guard = std::make_shared<CallbackGuard>([] {});
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    // Detach hands over the one reference the ComPtr held, so from here the test balances the
    // count by hand.
    ITestCompletedHandler* handler =
        webview2::makeHandler<ITestCompletedHandler>(guard, [alive](HRESULT, IUnknown*) {}).Detach();
    // The lambda's copy is now the only owner of the int, which makes watch expire exactly when
    // the lambda is destroyed.
    alive.reset();
    // The engine keeps references of its own and drops them from other threads.
    constexpr int kThreads = 4;
    // 4 threads of 1000 releases undo the 4000 AddRef calls made first: the count goes from 1 to
    // 4001 and back to 1, whatever the interleaving. A non-atomic counter could lose updates and
    // end elsewhere.
    constexpr int kEach = 1000;
    for (int i = 0; i < kThreads * kEach; ++i)
        handler->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                handler->Release();
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(watch.expired());
    // The returned counts show that just one reference was left: up to 2, down to 1, then 0, which
    // destroys the handler and its lambda.
    EXPECT_EQ(handler->AddRef(), 2u);
    EXPECT_EQ(handler->Release(), 1u);
    EXPECT_EQ(handler->Release(), 0u);
    EXPECT_TRUE(watch.expired());
}

TEST(Handler, InvokePassesTheArgumentsAndTheLambdasResult)
{
    auto guard = std::make_shared<CallbackGuard>([] {});
    HRESULT seen = S_OK;
    IUnknown* seenObject = nullptr;
    auto handler = webview2::makeHandler<ITestCompletedHandler>(guard, [&](HRESULT hr, IUnknown* object) {
        seen = hr;
        seenObject = object;
        return E_ABORT;
    });
    // The handler itself serves as the object argument, being an IUnknown at hand. E_ABORT differs
    // from the E_ACCESSDENIED passed in, so the result can't be a mere echo of the argument.
    EXPECT_EQ(handler->Invoke(E_ACCESSDENIED, handler.Get()), E_ABORT);
    EXPECT_EQ(seen, E_ACCESSDENIED);
    EXPECT_EQ(seenObject, handler.Get());

    // A lambda that returns nothing is accepted too and reports S_OK to the caller.
    auto voidHandler = webview2::makeHandler<IOtherHandler>(guard, [] {});
    EXPECT_EQ(voidHandler->Invoke(), S_OK);
}

TEST(Handler, AnExceptionIsKeptForTheUiThreadAndEndsTheLoop)
{
    int loopEnds = 0;
    auto guard = std::make_shared<CallbackGuard>([&] { ++loopEnds; });
    // The return type is spelled out because a body that only throws would be deduced as void.
    auto handler =
        webview2::makeHandler<IOtherHandler>(guard, []() -> HRESULT { throw std::logic_error("boom"); });
    EXPECT_EQ(handler->Invoke(), E_UNEXPECTED);
    EXPECT_EQ(loopEnds, 1);
    // The guard keeps the original exception, type included, until it is asked for; Invoke's
    // caller saw only E_UNEXPECTED.
    EXPECT_THROW(guard->rethrowIfFailed(), std::logic_error);
}

} // namespace
} // namespace zkm
