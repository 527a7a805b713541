// The WebView2 COM interfaces that the program and its test engine use, declared by hand: MinGW ships no
// WebView2 header. Each interface lists every method up to the last one in use, in vtable order, so the
// slots line up with the engine's; types that are only passed through stay incomplete.
#pragma once

#include <windows.h>

#include <eventtoken.h>
#include <oaidl.h>
#include <objidl.h>
#include <unknwn.h>

// All engine enumerations are 32-bit.
enum COREWEBVIEW2_PERMISSION_KIND : INT32
{
    // The fixed INT32 base lets the enum hold a number that has no name here. A newer engine may
    // report kind 13, for instance, so a switch over these values needs a branch for the rest.
    COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION = 0,
    COREWEBVIEW2_PERMISSION_KIND_MICROPHONE = 1,
    COREWEBVIEW2_PERMISSION_KIND_CAMERA = 2,
    COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION = 3,
    COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS = 4,
    COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS = 5,
    COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ = 6,
    COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS = 7,
    COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE = 8,
    COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY = 9,
    COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS = 10,
    COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES = 11,
    COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT = 12,
};

// The answer to a permission request, read and written through get_State and put_State of the
// request's arguments. DEFAULT is no decision: it leaves the choice to the engine's own behaviour,
// which can be a prompt to the user. Refusing without a prompt therefore takes an explicit DENY.
enum COREWEBVIEW2_PERMISSION_STATE : INT32
{
    COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
    COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
    COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
};

// The argument of the controller's MoveFocus. NEXT and PREVIOUS are for focus that arrives by
// tabbing, so that the page starts at its first or last focusable element; PROGRAMMATIC is for
// focus given for another reason, such as the window being activated.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : INT32
{
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// These mirror the four Windows key messages. A key pressed together with Alt arrives as a SYSTEM
// kind, so a shortcut handler that tests for KEY_DOWN alone does not see Alt+F4 or Alt+Left.
enum COREWEBVIEW2_KEY_EVENT_KIND : INT32
{
    COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
    COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
    COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
    COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

// Used in two directions: as the filter in AddWebResourceRequestedFilter and as the kind of one
// request in get_ResourceContext. ALL makes sense as a filter, where it matches whichever context
// a request has.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : INT32
{
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET = 2,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE = 3,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA = 4,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT = 5,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT = 6,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST = 7,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH = 8,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK = 9,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE = 10,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET = 11,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST = 12,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE = 13,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING = 14,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT = 15,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER = 16,
};

// The reason given by get_WebErrorStatus of the navigation's completion. Read it together with
// get_IsSuccess, since UNKNOWN is 0 and so is what a zeroed variable holds before the call.
enum COREWEBVIEW2_WEB_ERROR_STATUS : INT32
{
    COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED = 2,
    COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED = 4,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
    COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
    COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
    COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
    COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
    COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
    COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
    // Not always a fault: a navigation that was cancelled through put_Cancel, stopped, or replaced
    // by a newer one also completes with this status. Code that shows an error for failed
    // navigations usually has to let this one pass.
    COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
    COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED = 15,
    COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR = 16,
    COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED = 17,
    COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED = 18,
};

// Declared for the signature of CapturePreview, whose slot has to be there for the methods after
// it to keep theirs.
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : INT32
{
    COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG = 0,
    COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG = 1,
};

// Which process failed decides the recovery. After BROWSER_PROCESS_EXITED the web view and its
// controller are dead and have to be created again, while after RENDER_PROCESS_EXITED the web view
// object still lives and a reload can bring the page back.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : INT32
{
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    // The process is still running here, merely not answering, so this is not an exit. The engine
    // may raise it again while the page stays stuck, and the page may also recover by itself.
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
    COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
    // From here on the kinds are helper processes rather than the page's own. The engine generally
    // starts such a process again when it needs it, so these are worth logging but do not by
    // themselves call for a new web view.
    COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
    COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
    COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// Reported by get_Reason, which belongs to ICoreWebView2ProcessFailedEventArgs2. With an engine
// that does not answer that interface there is no reason to read, which is different from
// UNEXPECTED, the engine's own answer 0.
enum COREWEBVIEW2_PROCESS_FAILED_REASON : INT32
{
    COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED = 0,
    COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE = 1,
    COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED = 2,
    COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED = 3,
    COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED = 4,
    COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY = 5,
    COREWEBVIEW2_PROCESS_FAILED_REASON_PROFILE_DELETED = 6,
};

// Tells an orderly shutdown of the browser from a crash in the exit event's arguments. In both
// cases the processes are gone when the event arrives, so the data folder is free either way.
enum COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND : INT32
{
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL = 0,
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED = 1,
};

// Declared for SetVirtualHostNameToFolderMapping, to say whether pages of other origins may load
// files from the mapped folder. DENY_CORS lies between the other two: plain loads such as images
// work, while requests that need CORS are refused.
enum COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND : INT32
{
    COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY = 0,
    COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_ALLOW = 1,
    COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY_CORS = 2,
};

// The key message's lParam taken apart, so that a handler needs no bit masks. For example lParam
// 0xC01E0001 gives RepeatCount 1, ScanCode 0x1E, IsExtendedKey and IsMenuKeyDown false, and
// WasKeyDown and IsKeyReleased true. The engine fills it in through a pointer, so the order and
// the six 4-byte fields (24 bytes) must stay as they are.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS
{
    UINT32 RepeatCount;
    UINT32 ScanCode;
    BOOL IsExtendedKey;
    BOOL IsMenuKeyDown;
    BOOL WasKeyDown;
    BOOL IsKeyReleased;
};

// Four bytes that cross the interface by value, so their order is part of the call. A Windows
// COLORREF keeps its bytes in another order: convert field by field rather than copying the 32
// bits.
struct COREWEBVIEW2_COLOR
{
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};

// Passed through only, never called.
struct ICoreWebView2WebResourceResponse;
// A pointer to an incomplete type can be stored and handed on, but nothing can be called through
// it, not even Release. A ComPtr to one of these does not compile where it has to release. To use
// one, define its interface with its slots in order and declare its id.
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;
struct ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler;
struct ICoreWebView2PointerInfo;
struct ICoreWebView2FrameInfoCollection;

// Names the interfaces below need before their definitions, because they refer to each other: the
// controller returns the web view, and the web view's handlers take it back as their sender. Some
// of them, such as ICoreWebView2CookieManager and ICoreWebView2PrintSettings, get no definition
// further down and stay incomplete like the group above.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2BrowserProcessExitedEventHandler;
struct ICoreWebView2WebResourceResponseReceivedEventHandler;
struct ICoreWebView2DOMContentLoadedEventHandler;
struct ICoreWebView2CookieManager;
struct ICoreWebView2TrySuspendCompletedHandler;
struct ICoreWebView2FrameCreatedEventHandler;
struct ICoreWebView2DownloadStartingEventHandler;
struct ICoreWebView2ClientCertificateRequestedEventHandler;
struct ICoreWebView2PrintSettings;
struct ICoreWebView2PrintToPdfCompletedHandler;
struct ICoreWebView2IsMutedChangedEventHandler;
struct ICoreWebView2IsDocumentPlayingAudioChangedEventHandler;

// Keeps an event open after its handler has returned, so that the answer can be given later. Event
// arguments hand it out through GetDeferral. Complete has to be reached on each path, failures
// included: until then the request behind the event stays pending and the page waits.
struct ICoreWebView2Deferral : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// The settings an environment is created with. RuntimeRequest holds a reference to it, and the
// runtime's export takes it as a plain IUnknown, so the runtime reaches these methods through
// QueryInterface with the id declared further down.
struct ICoreWebView2EnvironmentOptions : public IUnknown
{
    // Strings returned through an LPWSTR* follow the COM rule in both directions: the object
    // allocates with CoTaskMemAlloc and the caller frees with CoTaskMemFree. An options object
    // written by the program must therefore return a fresh copy, never a pointer into its own
    // std::wstring.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// IUnknown takes slots 0 to 2, so these methods are 3 to 7 and ICoreWebView2Environment2 carries
// on at 8. A method added, left out or moved here would shift the later versions too, and their
// calls would land on other functions of the engine without any compile error.
struct ICoreWebView2Environment : public IUnknown
{
    // The HRESULT says whether the request was accepted; the controller itself comes later,
    // through the handler, on the thread that made the call. That thread has to keep running its
    // message loop, for a thread that blocks until the handler is called waits for ever.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) = 0;
    // The string is the caller's to free with CoTaskMemFree, as are the other LPWSTR results that
    // the engine returns.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
        ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

// The end of creating an environment. RuntimeRequest implements this interface and holds the
// caller's handler in m_handler, so in the built-in loader it is the request object that the
// runtime completes.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : public IUnknown
{
    // The environment is lent for the length of the call: keep it with AddRef, for example in a
    // ComPtr. Test errorCode first, because a failed creation brings no environment to use.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                             ICoreWebView2Environment* createdEnvironment) = 0;
};

// Both ways of creating a controller end here, with and without creation options. The Handler
// template reads the parameter types from decltype(&Interface::Invoke), so an interface used with
// it must declare exactly one Invoke, and declare it itself: an inherited one would have the
// base's type and match no specialisation.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                             ICoreWebView2Controller* createdController) = 0;
};

// The web view as a child of a window: its place, visibility, zoom, focus and end. Page content
// belongs to ICoreWebView2, which get_CoreWebView2 returns. The methods take slots 3 to 25, and
// ICoreWebView2Controller2 continues at 26.
struct ICoreWebView2Controller : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    // The rectangle is in the parent window's client coordinates and goes by value, as the
    // engine's slot expects. The web view does not follow the parent's size by itself, so this has
    // to be called again whenever the parent is resized.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(
        ICoreWebView2ZoomFactorChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
    // Gives both values in one call, where put_Bounds followed by put_ZoomFactor would lay the
    // page out in between with the new size and the old zoom.
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(
        ICoreWebView2MoveFocusRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* eventHandler,
                                                   EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* eventHandler,
                                                    EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
    // Registered on the controller, unlike the page's events. While the web view has the focus,
    // key messages go to the engine's window and not to the parent's, so this event is how the
    // program still sees its shortcuts.
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
        ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
    // To be called when the parent window moves on the screen, which leaves put_Bounds unchanged.
    // Without it the engine goes on using the old screen position for things it places itself,
    // such as popups and dialogs.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Ends the web view at once. Releasing the last reference is no substitute in practice, since
    // handlers and other holders may still keep one. After it, calls on the controller and its web
    // view fail, so take what is still needed from them first.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // Returns a counted reference that the caller has to release. At slot 25 it is the last method
    // of the first version, and the reason the interface has to be listed in full: each of the 22
    // methods before it holds a slot.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

// The first version of the web view, in slots 3 to 60; ICoreWebView2_2 begins at 61. Much of it is
// declared for position alone. If remove_ContentLoading at slot 10 were dropped, for example, a
// call of add_SourceChanged would go to slot 10 instead of 11 and run the wrong function with the
// wrong arguments.
struct ICoreWebView2 : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // Success means that the navigation was started, not that the page loaded. The outcome comes
    // with NavigationCompleted, and a uri without a scheme is refused here.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
    // The pattern of the add and remove pairs: the engine takes a reference to the handler and
    // writes a token, and remove takes that token by value. Until then the handler and whatever
    // its lambda captured stay alive, so a lambda that owns the web view makes a cycle that keeps
    // both.
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(
        ICoreWebView2ContentLoadingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* eventHandler,
                                                        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(
        ICoreWebView2HistoryChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
    // Takes the same handler interface as add_NavigationStarting, but for frames inside the page.
    // One handler type serves both events and nothing in Invoke's arguments names the event, so
    // register separate lambdas where the two need different treatment.
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(
        ICoreWebView2ScriptDialogOpeningEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(
        ICoreWebView2PermissionRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* eventHandler,
                                                        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
    // The handler receives an id, which is what RemoveScriptToExecuteOnDocumentCreated needs. The
    // script applies to documents created after it was registered, not to the one already shown,
    // so a first page that depends on it should be navigated to once the handler has been called.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    // Runs in the page's process, so the result arrives later through the handler. The thread that
    // called must not block for it, because the handler is called from that thread's message loop.
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript,
                                                    ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream* imageStream,
                   ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    // Differs from PostWebMessageAsString in what the page receives. The text {"a":1} arrives here
    // as an object whose a is 1, and there as a string of seven characters. Text that is not valid
    // JSON is refused here, so free text belongs in the other method.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson,
                               ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
    // The browser process, not the page's renderer. It is the number to keep for comparison with
    // get_BrowserProcessId of the exit event, and it has to be read while the browser is still
    // running.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
        LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
        ICoreWebView2NewWindowRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(
        ICoreWebView2DocumentTitleChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
    // The VARIANT normally wraps an IDispatch, which is why oaidl.h is included. Scripts can reach
    // the object only while get_AreHostObjectsAllowed is true in the settings.
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler* eventHandler,
        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* containsFullScreenElement) = 0;
    // Adding the handler is not enough: the event is raised for requests that match a filter from
    // AddWebResourceRequestedFilter, so without a filter the handler is never called.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
        ICoreWebView2WebResourceRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
    // The const on these parameters is at the top level and so no part of the function's type: an
    // override written without it still matches.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
    // Takes the same uri pattern and context as the call that added the filter. A filter is
    // identified by both values together, there being no token for it.
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
        ICoreWebView2WindowCloseRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// Switches of one web view, in nine get and put pairs at slots 3 to 20. They are best set between
// the web view's creation and its first Navigate, because several of them act from the next
// navigation on and leave the document already shown as it was.
struct ICoreWebView2Settings : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
    // When this is off, messages do not pass between page and program, so neither
    // WebMessageReceived nor the PostWebMessage methods work. A program that talks to its page has
    // to leave it on.
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
    // When this is off, a failed navigation shows a blank page instead of the engine's own error
    // page, and it is up to the program to show something after NavigationCompleted.
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};

// One message from the page. The sender can be read in get_Source, and the content in two ways
// that differ for strings.
struct ICoreWebView2WebMessageReceivedEventArgs : public IUnknown
{
    // The URI of the document that posted the message. It can differ from get_Source of the web
    // view, which may already have moved on, so a handler that accepts messages from certain pages
    // should test this one.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    // Works for whatever the page posted, with strings in JSON form: a posted abc arrives here
    // with its quotation marks, as five characters, while TryGetWebMessageAsString gives the
    // three.
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;
    // Fails when the page posted something other than a string, such as an object or a number.
    // That is an ordinary answer and not a broken engine, so test the HRESULT before using the
    // pointer.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// One permission request, open until the handler returns or, after GetDeferral, until the deferral
// is completed. The state written by then is the answer.
struct ICoreWebView2PermissionRequestedEventArgs : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* permissionKind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) = 0;
    // Has to be called before Invoke returns, or before Complete when a deferral was taken; a
    // state set later changes nothing.
    virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2PermissionRequestedEventHandler : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

// Describes a navigation before it happens. There is no GetDeferral among these methods, so the
// handler must decide within Invoke whether to let it go on.
struct ICoreWebView2NavigationStartingEventArgs : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
    // A redirect raises the event again for the new address, with the same navigation id as
    // before. A check of allowed addresses therefore has to run on redirects as well, or a
    // permitted address could lead to one that is not.
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    // TRUE stops the navigation before it leaves the current document. It still completes, as a
    // failure with the status OPERATION_CANCELED.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    // The id that joins the events of one navigation: ContentLoading and NavigationCompleted
    // report the same number. It tells a late completion of an earlier navigation from that of the
    // current one.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

// The environment's later versions, reached by QueryInterface: only the fifth one's browser exit event is
// used, the slots before it are declared for their order.
struct ICoreWebView2Environment2 : public ICoreWebView2Environment
{
    // Slot 8. Deriving from the version before is what builds the numbering: each later version
    // starts where its base ends, so the chain has to stay unbroken.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method, IStream* postData,
                                                               LPCWSTR headers,
                                                               ICoreWebView2WebResourceRequest** request) = 0;
};

// Slots 9 and 10.
struct ICoreWebView2Environment3 : public ICoreWebView2Environment2
{
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
        HWND parentWindow, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo** pointerInfo) = 0;
};

// Slot 11, leaving 12 and 13 for the fifth version's two.
struct ICoreWebView2Environment4 : public ICoreWebView2Environment3
{
    virtual HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND hwnd, IUnknown** provider) = 0;
};

struct ICoreWebView2Environment5 : public ICoreWebView2Environment4
{
    // Registered on the environment rather than a controller, so the registration does not depend
    // on a controller that is being closed. The environment and the message loop have to last
    // until the event has come, so a shutdown that waits for it cannot drop them first.
    virtual HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(
        ICoreWebView2BrowserProcessExitedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) = 0;
};

// Raised once every process of the environment's browser has ended, whether it ended by itself or
// failed; only then may a new environment use the same data folder.
struct ICoreWebView2BrowserProcessExitedEventArgs : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE
    get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* browserProcessExitKind) = 0;
    // The process that has just ended. If a new browser has meanwhile been started, its id
    // differs, and the comparison shows that the event belongs to the old one.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
};

struct ICoreWebView2BrowserProcessExitedEventHandler : public IUnknown
{
    // The sender is the environment, since by now the browser behind its web views has gone.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender,
                                             ICoreWebView2BrowserProcessExitedEventArgs* args) = 0;
};

// The first version tells the kind alone. For the reason and the exit code, query these arguments
// for ICoreWebView2ProcessFailedEventArgs2 and carry on with the kind when that fails.
struct ICoreWebView2ProcessFailedEventArgs : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* processFailedKind) = 0;
};

// Newer engines say why the process failed and how it ended.
struct ICoreWebView2ProcessFailedEventArgs2 : public ICoreWebView2ProcessFailedEventArgs
{
    // Slots 4 to 7 continue after get_ProcessFailedKind at 3. They may be called only through a
    // pointer obtained by QueryInterface: casting the first version's pointer would, on an older
    // engine, read past the end of its table.
    virtual HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) = 0;
    // A signed int, while Windows reports exit codes as DWORD. A crash such as 0xC0000005
    // therefore appears as a negative number and is easier to recognise when printed in
    // hexadecimal.
    virtual HRESULT STDMETHODCALLTYPE get_ExitCode(int* exitCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* processDescription) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection** frames) = 0;
};

// The sender is the web view whose browser or page failed. When the browser process has ended,
// most calls on it fail, so the handler should rely on the arguments and leave the rebuilding to
// code that runs after Invoke.
struct ICoreWebView2ProcessFailedEventHandler : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

struct ICoreWebView2NavigationStartingEventHandler : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

// Raised once the engine commits a new top-level document, before any script of it runs; not for a
// navigation that brings none (a download, a 204 answer, one superseded or cancelled before it commits)
// nor for one within the same document.
struct ICoreWebView2ContentLoadingEventArgs : public IUnknown
{
    // True when the document being committed is the engine's own error page. The event then says
    // that something is shown, not that the requested page was reached.
    virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* isErrorPage) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

struct ICoreWebView2ContentLoadingEventHandler : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2ContentLoadingEventArgs* args) = 0;
};

// The last event of a navigation, successful or not. Navigations that brought no ContentLoading,
// such as a cancelled one, can end here as well.
struct ICoreWebView2NavigationCompletedEventArgs : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
    // Of use when get_IsSuccess gave FALSE. An HTTP error such as 404 whose page was delivered is
    // an answer of the server, not one of these connection errors.
    virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

struct ICoreWebView2NavigationCompletedEventHandler : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

// The setters come before the getters here, unlike elsewhere.
struct ICoreWebView2NewWindowRequestedEventArgs : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // The web view offered here must come from the same environment and should not have been
    // navigated yet, because the engine itself loads the requested page into it. Creating it takes
    // time, so this normally goes with GetDeferral.
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;
    // TRUE without put_NewWindow opens nothing, and the script's window.open returns null. This is
    // how a program blocks popups, or sends the address from get_Uri to another browser.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// One request of the page that matched a filter. The program can answer it with a response of its
// own; otherwise it goes on to the network as usual.
struct ICoreWebView2WebResourceRequestedEventArgs : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
    // Takes what the environment's CreateWebResourceResponse made. The response must be set before
    // Invoke returns or, with a deferral, before Complete, since after that the request is already
    // under way.
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// One key press or release. The engine waits for the handler's answer before the page gets the
// key, and there is no deferral, so the handler should be quick and put longer work off until
// after it has returned.
struct ICoreWebView2AcceleratorKeyPressedEventArgs : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* keyEventKind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) = 0;
    // INT and not LPARAM: the value has 32 bits in a 64-bit process too, so a variable of type
    // LPARAM cannot be passed by address here.
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* physicalKeyStatus) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    // TRUE keeps the key from the page and from the engine's own shortcuts. A handler that acts on
    // a key has to set it, or the key takes effect twice, while for keys it does not use it must
    // leave the flag alone.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// The sender of this event is the controller, not the web view.
struct ICoreWebView2AcceleratorKeyPressedEventHandler : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                             ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

// The web view's later versions, reached by QueryInterface: only the eighth one's document audio is
// used, the slots before it are declared for their order.
struct ICoreWebView2_2 : public ICoreWebView2
{
    // Slots 61 to 67. A web view obtained as ICoreWebView2 has to be queried for a later version;
    // that succeeds on engines that have it and otherwise returns an error the program has to
    // expect.
    virtual HRESULT STDMETHODCALLTYPE
    add_WebResourceResponseReceived(ICoreWebView2WebResourceResponseReceivedEventHandler* eventHandler,
                                    EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* request) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(
        ICoreWebView2DOMContentLoadedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager** cookieManager) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) = 0;
};

// Slots 68 to 72.
struct ICoreWebView2_3 : public ICoreWebView2_2
{
    virtual HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* isSuspended) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(
        LPCWSTR hostName, LPCWSTR folderPath, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR hostName) = 0;
};

// Slots 73 to 76.
struct ICoreWebView2_4 : public ICoreWebView2_3
{
    virtual HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler* eventHandler,
                                                       EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(
        ICoreWebView2DownloadStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) = 0;
};

// Slots 77 and 78.
struct ICoreWebView2_5 : public ICoreWebView2_4
{
    virtual HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(
        ICoreWebView2ClientCertificateRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested(EventRegistrationToken token) = 0;
};

// Slot 79.
struct ICoreWebView2_6 : public ICoreWebView2_5
{
    virtual HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() = 0;
};

// Slot 80, so that the eighth version begins at 81.
struct ICoreWebView2_7 : public ICoreWebView2_6
{
    virtual HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR ResultFilePath,
                                                 ICoreWebView2PrintSettings* printSettings,
                                                 ICoreWebView2PrintToPdfCompletedHandler* handler) = 0;
};

// Whether the document plays audio, and the event raised when that changes.
struct ICoreWebView2_8 : public ICoreWebView2_7
{
    // The four muting methods hold slots 81 to 84, which puts the document audio ones at 85 to 87.
    // Whether a document plays audio and whether the web view is muted are separate states: muted
    // audio still counts as playing.
    virtual HRESULT STDMETHODCALLTYPE add_IsMutedChanged(
        ICoreWebView2IsMutedChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_IsDocumentPlayingAudioChanged(ICoreWebView2IsDocumentPlayingAudioChangedEventHandler* eventHandler,
                                      EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL* value) = 0;
};

// The event's arguments carry nothing: the web view tells.
struct ICoreWebView2IsDocumentPlayingAudioChangedEventHandler : public IUnknown
{
    // Read the new state from the sender with get_IsDocumentPlayingAudio, after a QueryInterface
    // for ICoreWebView2_8, since the sender comes typed as the first version. Do not use args.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : public IUnknown
{
    // The id is lent for the call, as strings passed in as LPCWSTR are: copy it if the script is
    // to be removed later, and do not free it.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : public IUnknown
{
    // The script's last value as JSON, so a string comes with its quotation marks and escapes and
    // has to be parsed. A value that JSON cannot express, undefined among them, arrives as the
    // text null, and so does the result of a script that threw.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

// Connects each interface with its id for MinGW's __uuidof, which ComObject::QueryInterface
// compares against. The ids are fixed by the engine. A wrong digit still compiles, and shows up as
// E_NOINTERFACE or as a handler the engine does not recognise. The macro specialises templates at
// global scope, so these lines must stay outside zkm::webview2.
__CRT_UUID_DECL(ICoreWebView2Environment, 0xb96d755e, 0x0319, 0x4e92, 0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46,
                0xa1, 0xfc)
__CRT_UUID_DECL(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6,
                0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d)
__CRT_UUID_DECL(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6c4819f3, 0xc9b7, 0x4260, 0x81,
                0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c)
__CRT_UUID_DECL(ICoreWebView2Controller, 0x4d00c0d1, 0x9434, 0x4eb6, 0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33,
                0x4f)
__CRT_UUID_DECL(ICoreWebView2, 0x76eceacb, 0x0462, 0x4d94, 0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e)
__CRT_UUID_DECL(ICoreWebView2Settings, 0xe562e4f0, 0xd7fa, 0x43ac, 0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f,
                0x00)
__CRT_UUID_DECL(ICoreWebView2WebMessageReceivedEventHandler, 0x57213f19, 0x00e6, 0x49fa, 0x8e, 0x07, 0x89,
                0x8e, 0xa0, 0x1e, 0xcb, 0xd2)
__CRT_UUID_DECL(ICoreWebView2WebMessageReceivedEventArgs, 0x0f99a40c, 0xe962, 0x4207, 0x9e, 0x92, 0xe3, 0xd5,
                0x42, 0xef, 0xf8, 0x49)
__CRT_UUID_DECL(ICoreWebView2PermissionRequestedEventHandler, 0x15e1c6a3, 0xc72a, 0x4df3, 0x91, 0xd7, 0xd0,
                0x97, 0xfb, 0xec, 0x6b, 0xfd)
__CRT_UUID_DECL(ICoreWebView2PermissionRequestedEventArgs, 0x973ae2ef, 0xff18, 0x4894, 0x8f, 0xb2, 0x3c, 0x75,
                0x8f, 0x04, 0x68, 0x10)
__CRT_UUID_DECL(ICoreWebView2WebResourceRequestedEventHandler, 0xab00b74c, 0x15f1, 0x4646, 0x80, 0xe8, 0xe7,
                0x63, 0x41, 0xd2, 0x5d, 0x71)
__CRT_UUID_DECL(ICoreWebView2NavigationCompletedEventHandler, 0xd33a35bf, 0x1c49, 0x4f98, 0x93, 0xab, 0x00,
                0x6e, 0x05, 0x33, 0xfe, 0x1c)
__CRT_UUID_DECL(ICoreWebView2AcceleratorKeyPressedEventHandler, 0xb29c7e28, 0xfa79, 0x41a8, 0x8e, 0x44, 0x65,
                0x81, 0x1c, 0x76, 0xdc, 0xb2)
__CRT_UUID_DECL(ICoreWebView2EnvironmentOptions, 0x2fde08a8, 0x1e9a, 0x4766, 0x8c, 0x05, 0x95, 0xa9, 0xce,
                0xb9, 0xd1, 0xc5)
__CRT_UUID_DECL(ICoreWebView2Deferral, 0xc10e7f7b, 0xb585, 0x46f0, 0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e,
                0xe0)
__CRT_UUID_DECL(ICoreWebView2NavigationStartingEventHandler, 0x9adbe429, 0xf36d, 0x432b, 0x9d, 0xdc, 0xf8,
                0x88, 0x1f, 0xbd, 0x76, 0xe3)
__CRT_UUID_DECL(ICoreWebView2NavigationStartingEventArgs, 0x5b495469, 0xe119, 0x438a, 0x9b, 0x18, 0x76, 0x04,
                0xf2, 0x5f, 0x2e, 0x49)
__CRT_UUID_DECL(ICoreWebView2ContentLoadingEventHandler, 0x364471e7, 0xf2be, 0x4910, 0xbd, 0xba, 0xd7, 0x20,
                0x77, 0xd5, 0x1c, 0x4b)
__CRT_UUID_DECL(ICoreWebView2ContentLoadingEventArgs, 0x0c8a1275, 0x9b6b, 0x4901, 0x87, 0xad, 0x70, 0xdf,
                0x25, 0xba, 0xfa, 0x6e)
__CRT_UUID_DECL(ICoreWebView2NavigationCompletedEventArgs, 0x30d68b7d, 0x20d9, 0x4752, 0xa9, 0xca, 0xec, 0x84,
                0x48, 0xfb, 0xb5, 0xc1)
__CRT_UUID_DECL(ICoreWebView2NewWindowRequestedEventHandler, 0xd4c185fe, 0xc81c, 0x4989, 0x97, 0xaf, 0x2d,
                0x3f, 0xa7, 0xab, 0x56, 0x51)
__CRT_UUID_DECL(ICoreWebView2NewWindowRequestedEventArgs, 0x34acb11c, 0xfc37, 0x4418, 0x91, 0x32, 0xf9, 0xc2,
                0x1d, 0x1e, 0xaf, 0xb9)
__CRT_UUID_DECL(ICoreWebView2WebResourceRequestedEventArgs, 0x453e667f, 0x12c7, 0x49d4, 0xbe, 0x6d, 0xdd,
                0xbe, 0x79, 0x56, 0xf5, 0x7a)
__CRT_UUID_DECL(ICoreWebView2AcceleratorKeyPressedEventArgs, 0x9f760f8a, 0xfb79, 0x42be, 0x99, 0x90, 0x7b,
                0x56, 0x90, 0x0f, 0xa9, 0xc7)
__CRT_UUID_DECL(ICoreWebView2ExecuteScriptCompletedHandler, 0x49511172, 0xcc67, 0x4bca, 0x99, 0x23, 0x13,
                0x71, 0x12, 0xf4, 0xc4, 0xcc)
__CRT_UUID_DECL(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xb99369f3, 0x9b11, 0x47b5,
                0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17)

__CRT_UUID_DECL(ICoreWebView2Environment2, 0x41f3632b, 0x5ef4, 0x404f, 0xad, 0x82, 0x2d, 0x60, 0x6c, 0x5a,
                0x9a, 0x21)
__CRT_UUID_DECL(ICoreWebView2Environment3, 0x80a22ae3, 0xbe7c, 0x4ce2, 0xaf, 0xe1, 0x5a, 0x50, 0x05, 0x6c,
                0xde, 0xeb)
__CRT_UUID_DECL(ICoreWebView2Environment4, 0x20944379, 0x6dcf, 0x41d6, 0xa0, 0xa0, 0xab, 0xc0, 0xfc, 0x50,
                0xde, 0x0d)
__CRT_UUID_DECL(ICoreWebView2Environment5, 0x319e423d, 0xe0d7, 0x4b8d, 0x92, 0x54, 0xae, 0x94, 0x75, 0xde,
                0x9b, 0x17)
__CRT_UUID_DECL(ICoreWebView2BrowserProcessExitedEventHandler, 0xfa504257, 0xa216, 0x4911, 0xa8, 0x60, 0xfe,
                0x88, 0x25, 0x71, 0x28, 0x61)
__CRT_UUID_DECL(ICoreWebView2BrowserProcessExitedEventArgs, 0x1f00663f, 0xaf8c, 0x4782, 0x9c, 0xdd, 0xdd,
                0x01, 0xc5, 0x2e, 0x34, 0xcb)
__CRT_UUID_DECL(ICoreWebView2ProcessFailedEventHandler, 0x79e0aea4, 0x990b, 0x42d9, 0xaa, 0x1d, 0x0f, 0xcc,
                0x2e, 0x5b, 0xc7, 0xf1)
__CRT_UUID_DECL(ICoreWebView2ProcessFailedEventArgs, 0x8155a9a4, 0x1474, 0x4a86, 0x8c, 0xae, 0x15, 0x1b, 0x0f,
                0xa6, 0xb8, 0xca)
__CRT_UUID_DECL(ICoreWebView2ProcessFailedEventArgs2, 0x4dab9422, 0x46fa, 0x4c3e, 0xa5, 0xd2, 0x41, 0xd2,
                0x07, 0x1d, 0x36, 0x80)
__CRT_UUID_DECL(ICoreWebView2_2, 0x9e8f0cf8, 0xe670, 0x4b5e, 0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3, 0x18, 0x4c)
__CRT_UUID_DECL(ICoreWebView2_3, 0xa0d6df20, 0x3b92, 0x416d, 0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72, 0x78, 0x57)
__CRT_UUID_DECL(ICoreWebView2_4, 0x20d02d59, 0x6df2, 0x42dc, 0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02)
__CRT_UUID_DECL(ICoreWebView2_5, 0xbedb11b8, 0xd63c, 0x11eb, 0xb8, 0xbc, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03)
__CRT_UUID_DECL(ICoreWebView2_6, 0x499aadac, 0xd92c, 0x4589, 0x8a, 0x75, 0x11, 0x1b, 0xfc, 0x16, 0x77, 0x95)
__CRT_UUID_DECL(ICoreWebView2_7, 0x79c24d83, 0x09a3, 0x45ae, 0x94, 0x18, 0x48, 0x7f, 0x32, 0xa5, 0x87, 0x40)
__CRT_UUID_DECL(ICoreWebView2_8, 0xe9632730, 0x6e1e, 0x43ab, 0xb7, 0xb8, 0x7b, 0x2c, 0x9e, 0x62, 0xe0, 0x94)
__CRT_UUID_DECL(ICoreWebView2IsDocumentPlayingAudioChangedEventHandler, 0x5def109a, 0x2f4b, 0x49fa, 0xb7,
                0xf6, 0x11, 0xc3, 0x9e, 0x51, 0x33, 0x28)

// The window's looks and costs (engine/engine_host_win.cpp): the controller's background colour
// and the web view's memory target, both reached by QueryInterface on engines that have them.
enum COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL : INT32
{
    // A target the program sets and the engine aims at, not a limit. It stays as set until it is
    // changed, so whoever chooses LOW has to return to NORMAL when the window is used again.
    COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL = 0,
    COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW = 1,
};

// The colour the engine shows wherever the page has painted nothing, from its start on.
struct ICoreWebView2Controller2 : public ICoreWebView2Controller
{
    // Slots 26 and 27, straight after the first version's get_CoreWebView2.
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* backgroundColor) = 0;
    // The structure goes by value, unlike in the getter. Set it before the first page is shown,
    // otherwise the default colour can flash up first.
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR backgroundColor) = 0;
};

// The slots that the web view's versions 9 to 18 add after its eighth version's (88 to 118), none of
// them called by the program: placeholders that keep the later versions' methods in their slots.
// SLOT is given each slot number in order.
// clang-format off
#define ZKM_WEBVIEW2_SLOTS_88_TO_118(SLOT) \
    SLOT(88) SLOT(89) SLOT(90) \
    SLOT(91) SLOT(92) SLOT(93) SLOT(94) SLOT(95) SLOT(96) SLOT(97) SLOT(98) SLOT(99) SLOT(100) \
    SLOT(101) SLOT(102) SLOT(103) SLOT(104) SLOT(105) SLOT(106) SLOT(107) SLOT(108) SLOT(109) SLOT(110) \
    SLOT(111) SLOT(112) SLOT(113) SLOT(114) SLOT(115) SLOT(116) SLOT(117) SLOT(118)
// clang-format on
#define ZKM_WEBVIEW2_UNUSED_SLOT(slot) virtual HRESULT STDMETHODCALLTYPE unusedSlot##slot() = 0;

// The memory the engine aims at: the low level lets it trim what it keeps while the window is
// minimised.
struct ICoreWebView2_19 : public ICoreWebView2_8
{
    // Expands to unusedSlot88 to unusedSlot118, 31 methods, so the next two land on 119 and 120.
    // The first number follows from ICoreWebView2_8 ending at 87. The placeholders have no
    // parameters and must not be called, since the engine's real methods may take some. A class
    // that implements this interface has to override them, as they are pure. The macro brings its
    // own semicolons.
    ZKM_WEBVIEW2_SLOTS_88_TO_118(ZKM_WEBVIEW2_UNUSED_SLOT)
    virtual HRESULT STDMETHODCALLTYPE
    get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* level) = 0;
    // Slot 120. Lowering the target can make the engine drop caches or swap memory out, so the
    // page may be slower for a moment after the return to NORMAL.
    virtual HRESULT STDMETHODCALLTYPE
    put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) = 0;
};

// Placed after the definitions because these two names are not declared further up, and the macro
// needs a known type.
__CRT_UUID_DECL(ICoreWebView2Controller2, 0xc979903e, 0xd4ca, 0x4228, 0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9,
                0x6e, 0xab)
__CRT_UUID_DECL(ICoreWebView2_19, 0x6921f954, 0x79b0, 0x437f, 0xa9, 0x97, 0xc8, 0x58, 0x11, 0x89, 0x7c, 0x68)

// A controller's creation options (ICoreWebView2Environment10), so that a controller starts as the
// program wants it: its profile, then in later versions the locale of its scripts and the background
// colour it shows from its first frame on.
struct ICoreWebView2ControllerOptions : public IUnknown
{
    // Slots 3 to 6. The profile's name selects a separate set of cookies and storage inside the
    // environment's data folder, so a changed name makes the page start without its earlier data.
    virtual HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) = 0;
};

struct ICoreWebView2ControllerOptions2 : public ICoreWebView2ControllerOptions
{
    // Slots 7 and 8. This is the locale scripts see as the default of Intl and of date formatting,
    // and is separate from get_Language of the environment's options, which concerns the browser's
    // own interface.
    virtual HRESULT STDMETHODCALLTYPE get_ScriptLocale(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ScriptLocale(LPCWSTR value) = 0;
};

struct ICoreWebView2ControllerOptions3 : public ICoreWebView2ControllerOptions2
{
    // Slots 9 and 10, with the same names as in ICoreWebView2Controller2. The difference is the
    // moment: here the colour is known before the controller exists, there it can be set only once
    // the controller has been delivered.
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) = 0;
};

// The slots that the environment's versions 6 to 9 add after its fifth version's (14 to 19), none of
// them called by the program.
#define ZKM_WEBVIEW2_ENVIRONMENT_SLOTS_14_TO_19(SLOT) SLOT(14) SLOT(15) SLOT(16) SLOT(17) SLOT(18) SLOT(19)

// The environment's tenth version: controllers made with creation options.
struct ICoreWebView2Environment10 : public ICoreWebView2Environment5
{
    // Expands to unusedSlot14 to unusedSlot19. The fifth version ends at 13, so the options are
    // created at slot 20 and the two methods using them sit at 21 and 22. A number left out of the
    // list would move all three.
    ZKM_WEBVIEW2_ENVIRONMENT_SLOTS_14_TO_19(ZKM_WEBVIEW2_UNUSED_SLOT)
    virtual HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** value) = 0;
    // The options come from CreateCoreWebView2ControllerOptions and have to be filled in before
    // this call. The handler is of the same type as that of CreateCoreWebView2Controller, so an
    // engine without this version can be served by the older method with the same handler.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
        HWND ParentWindow, ICoreWebView2ControllerOptions* options,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionControllerWithOptions(
        HWND ParentWindow, ICoreWebView2ControllerOptions* options,
        ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler) = 0;
};

// As above, these follow their definitions because the names are new here. Each version has an id
// of its own, and asking for the newest first and then for older ones shows how much the installed
// engine supports.
__CRT_UUID_DECL(ICoreWebView2ControllerOptions, 0x12aae616, 0x8ccb, 0x44ec, 0xbc, 0xb3, 0xeb, 0x18, 0x31,
                0x88, 0x16, 0x35)
__CRT_UUID_DECL(ICoreWebView2ControllerOptions2, 0x06c991d8, 0x9e7e, 0x11ed, 0xa8, 0xfc, 0x02, 0x42, 0xac,
                0x12, 0x00, 0x02)
__CRT_UUID_DECL(ICoreWebView2ControllerOptions3, 0xb32b191a, 0x8998, 0x57ca, 0xb7, 0xcb, 0xe0, 0x46, 0x17,
                0xe4, 0xce, 0x4a)
__CRT_UUID_DECL(ICoreWebView2Environment10, 0xee0eb9df, 0x6f12, 0x46ce, 0xb5, 0x3f, 0x3f, 0x47, 0xb9, 0xc9,
                0x28, 0xe0)

namespace zkm::webview2
{

// The loader's exports.
using GetVersionFunction = HRESULT STDAPICALLTYPE(PCWSTR browserExecutableFolder, LPWSTR* versionInfo);
using CreateEnvironmentFunction = HRESULT STDAPICALLTYPE(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);

} // namespace zkm::webview2
