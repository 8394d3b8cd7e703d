// The office side of the toolbar button: a protocol handler for "vnd.quorvex.halvoran:Start".
// The office creates it per window with that window's frame; the button's command reaches it as a
// dispatch. Questions go to the user in message boxes, or to an interaction handler the caller
// passes as the dispatch argument "InteractionHandler" (a macro, or a test, answers them so).
#include "vantrel/WizardStart.h"

#include <com/sun/star/awt/MessageBoxButtons.hpp>
#include <com/sun/star/awt/MessageBoxResults.hpp>
#include <com/sun/star/awt/MessageBoxType.hpp>
#include <com/sun/star/awt/Toolkit.hpp>
#include <com/sun/star/awt/XMessageBox.hpp>
#include <com/sun/star/awt/XWindowPeer.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/DispatchResultEvent.hpp>
#include <com/sun/star/frame/DispatchResultState.hpp>
#include <com/sun/star/frame/FeatureStateEvent.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XDispatchResultListener.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XNotifyingDispatch.hpp>
#include <com/sun/star/frame/XStatusListener.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XInitialization.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/task/ClassifiedInteractionRequest.hpp>
#include <com/sun/star/task/InteractionClassification.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionApprove.hpp>
#include <com/sun/star/task/XInteractionDisapprove.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/URL.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <cppuhelper/implbase1.hxx>
#include <cppuhelper/implbase4.hxx>
#include <cppuhelper/implementationentry.hxx>
#include <cppuhelper/supportsservice.hxx>
#include <osl/file.hxx>
#include <rtl/ref.hxx>
#include <rtl/ustring.hxx>
#include <uno/environment.h>
#include <uno/lbnames.h>

#include <exception>
#include <memory>
#include <mutex>

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using rtl::OUString;

namespace vantrel {
namespace {

// Turns the button's dispatched command into one run of handOver and reports how it ended.
// StartWizard answers the office's query with itself, reads the model in its frame into a
// Presentation, and passes that with an OfficeHost to handOver. OfficeHost carries out what
// handOver asks for: showing a text, storing the document, starting the wizard. A text goes either
// into a Request for the caller's handler or into a message box. The frame given to initialize is
// the state kept between clicks; without it a click finds no presentation. The entry table and the
// exported functions at the end let the office create the object.
constexpr const char* kImplementation = "com.quorvex.halvoran.addin.StartWizard";
constexpr const char* kProtocol = "vnd.quorvex.halvoran:";
constexpr const char* kStartPath = "Start";

OUString ou(const std::string& text) {
    return OUString(text.data(), sal_Int32(text.size()), RTL_TEXTENCODING_UTF8);
}

// The temporary OString lives until the returned std::string has copied its bytes, so no pointer
// outlives its buffer.
std::string utf8(const OUString& text) {
    return OUStringToOString(text, RTL_TEXTENCODING_UTF8).getStr();
}

// One continuation of a request. The choice is shared, since a handler in another process may
// hold a continuation longer than the request lives.
template <class Interface> class Continuation : public cppu::WeakImplHelper1<Interface> {
public:
    Continuation(Answer answer, std::shared_ptr<Answer> chosen)
        : m_answer(answer), m_chosen(std::move(chosen)) {}
    // Writes into the slot that Request::chosen reads once the handler has returned. The last call
    // wins: Approve followed by Abort leaves Cancel.
    void SAL_CALL select() override { *m_chosen = m_answer; }

private:
    Answer m_answer;
    std::shared_ptr<Answer> m_chosen;
};

class Request : public cppu::WeakImplHelper1<css::task::XInteractionRequest> {
public:
    // The member initialiser has already set m_chosen to Cancel when this body runs, so the
    // continuations made here can share it.
    Request(Kind kind, const std::string& text) {
        css::task::ClassifiedInteractionRequest request;
        request.Message = ou(text);
        request.Classification = kind == Kind::Question ? css::task::InteractionClassification_QUERY
                                 : kind == Kind::Error  ? css::task::InteractionClassification_ERROR
                                                        : css::task::InteractionClassification_INFO;
        // The struct goes into the Any under its own type, which is what a handler extracts to
        // read the message and the classification.
        m_request <<= request;
        // Approve has to stay first, because a request that is not a question passes on the first
        // element only. An error therefore offers Approve alone, while a question offers Approve,
        // Disapprove and Abort.
        const Reference<css::task::XInteractionContinuation> all[] = {
            new Continuation<css::task::XInteractionApprove>(Answer::Yes, m_chosen),
            new Continuation<css::task::XInteractionDisapprove>(Answer::No, m_chosen),
            new Continuation<css::task::XInteractionAbort>(Answer::Cancel, m_chosen)};
        // Information has one way on; a question has all three.
        m_continuations =
            Sequence<Reference<css::task::XInteractionContinuation>>(all, kind == Kind::Question ? 3 : 1);
    }
    css::uno::Any SAL_CALL getRequest() override { return m_request; }
    Sequence<Reference<css::task::XInteractionContinuation>> SAL_CALL getContinuations() override {
        return m_continuations;
    }
    // A handler that chose nothing has not answered: the safe reading of a question is Cancel.
    Answer chosen() const { return *m_chosen; }

private:
    css::uno::Any m_request;
    std::shared_ptr<Answer> m_chosen = std::make_shared<Answer>(Answer::Cancel);
    Sequence<Reference<css::task::XInteractionContinuation>> m_continuations;
};

// Made anew for one dispatch and dropped at its end, so it holds the frame, the model and the
// handler only for that click. An empty handler is what selects message boxes.
class OfficeHost : public Host {
public:
    OfficeHost(Reference<css::uno::XComponentContext> context, Reference<css::frame::XFrame> frame,
               Reference<css::frame::XModel> model, Reference<css::task::XInteractionHandler> handler)
        : m_context(std::move(context)), m_frame(std::move(frame)), m_model(std::move(model)),
          m_handler(std::move(handler)) {}

    Answer show(Kind kind, const std::string& text) override {
        if (m_handler.is()) {
            // This reference keeps the request alive across handle and keeps its concrete type, so
            // chosen can be read even after the handler has let go of it.
            rtl::Reference<Request> request(new Request(kind, text));
            m_handler->handle(Reference<css::task::XInteractionRequest>(request.get()));
            return kind == Kind::Question ? request->chosen() : Answer::Yes;
        }
        return showBox(kind, text);
    }

    bool save(std::string& reason) override {
        try {
            // A model that is empty or has no XStorable makes this query throw, so it is reported
            // through the same catch as a store that failed.
            Reference<css::frame::XStorable> storable(m_model, css::uno::UNO_QUERY_THROW);
            storable->store();
            return true;
        } catch (const css::uno::Exception& e) {
            // handOver puts the reason between the brackets of kSaveFailed, so an empty message is
            // replaced by words the user can read.
            reason = e.Message.isEmpty() ? std::string("the office gave no reason") : utf8(e.Message);
            return false;
        }
    }

    // The path is one element of the argument vector, so a name such as "My Talk.odp" reaches the
    // wizard as a single argument. The program is looked up again at each start.
    bool startWizard(const std::string& file, std::string& reason) override {
        return startDetached(wizardProgram(), {file}, reason);
    }

private:
    Answer showBox(Kind kind, const std::string& text) {
        namespace awt = css::awt;
        Reference<awt::XWindowPeer> parent;
        // The document's window becomes the parent of the box; without a frame the parent stays
        // empty.
        if (m_frame.is())
            parent.set(m_frame->getContainerWindow(), UNO_QUERY);
        Reference<awt::XToolkit2> toolkit = awt::Toolkit::create(m_context);
        const awt::MessageBoxType type = kind == Kind::Question ? awt::MessageBoxType_QUERYBOX
                                         : kind == Kind::Error  ? awt::MessageBoxType_ERRORBOX
                                                                : awt::MessageBoxType_INFOBOX;
        // The set of buttons and the preselected button share one value, hence the "or". A
        // question preselects Yes, which stores the document before the wizard starts.
        const sal_Int32 buttons = kind == Kind::Question ? awt::MessageBoxButtons::BUTTONS_YES_NO_CANCEL |
                                                               awt::MessageBoxButtons::DEFAULT_BUTTON_YES
                                                         : awt::MessageBoxButtons::BUTTONS_OK;
        // createFromAscii accepts ASCII only, so the caption has to stay ASCII. The text goes
        // through ou because it can contain a file path.
        Reference<awt::XMessageBox> box =
            toolkit->createMessageBox(parent, type, buttons, OUString::createFromAscii(kCaption), ou(text));
        // Blocks until the user has closed the box, and the dispatch waits with it.
        const sal_Int16 result = box->execute();
        if (kind != Kind::Question)
            return Answer::Yes;
        // A result other than Yes or No counts as Cancel, so a box that is merely closed neither
        // stores the document nor starts the wizard.
        return result == awt::MessageBoxResults::YES  ? Answer::Yes
               : result == awt::MessageBoxResults::NO ? Answer::No
                                                      : Answer::Cancel;
    }

    Reference<css::uno::XComponentContext> m_context;
    Reference<css::frame::XFrame> m_frame;
    Reference<css::frame::XModel> m_model;
    Reference<css::task::XInteractionHandler> m_handler;
};

Presentation presentationOf(const Reference<css::frame::XModel>& model) {
    Presentation p;
    Reference<css::lang::XServiceInfo> info(model, UNO_QUERY);
    // An empty model yields an empty info, so a window without a document counts as not open, just
    // like a drawing. The early return also keeps the getURL calls below away from an empty
    // reference.
    p.open = info.is() && info->supportsService("com.sun.star.presentation.PresentationDocument");
    if (!p.open)
        return p;
    Reference<css::frame::XStorable> storable(model, UNO_QUERY);
    p.saved = storable.is() ? storable->hasLocation() : !model->getURL().isEmpty();
    // The stored location is preferred. The model's own URL stands in when the document has no
    // XStorable or no location yet.
    const OUString url = storable.is() && p.saved ? storable->getLocation() : model->getURL();
    OUString path;
    // Both tests are needed: the scheme rules out documents on a server, and the conversion rules
    // out file URLs that have no system path.
    p.local = url.startsWithIgnoreAsciiCase("file:") &&
              osl::FileBase::getSystemPathFromFileURL(url, path) == osl::FileBase::E_None;
    if (p.local)
        p.path = utf8(path);
    Reference<css::util::XModifiable> modifiable(model, UNO_QUERY);
    p.modified = modifiable.is() && modifiable->isModified();
    return p;
}

class StartWizard
    : public cppu::WeakImplHelper4<css::frame::XDispatchProvider, css::frame::XNotifyingDispatch,
                                   css::lang::XInitialization, css::lang::XServiceInfo> {
public:
    explicit StartWizard(Reference<css::uno::XComponentContext> context) : m_context(std::move(context)) {}

    // The office hands a protocol handler the frame it serves.
    void SAL_CALL initialize(const Sequence<css::uno::Any>& arguments) override {
        std::lock_guard lock(m_mutex);
        // Only the first argument is read. With no arguments the frame stays as it was.
        if (arguments.hasElements())
            arguments[0] >>= m_frame;
    }

    Reference<css::frame::XDispatch> SAL_CALL queryDispatch(const css::util::URL& url, const OUString&,
                                                            sal_Int32) override {
        // A parsed URL keeps the colon in its protocol: "vnd.quorvex.halvoran:Start" splits into
        // "vnd.quorvex.halvoran:" and "Start". Anything else gets an empty reference, meaning that
        // this handler does not serve it.
        if (url.Protocol.equalsAscii(kProtocol) && url.Path.equalsAscii(kStartPath))
            return this;
        return {};
    }

    Sequence<Reference<css::frame::XDispatch>>
        SAL_CALL queryDispatches(const Sequence<css::frame::DispatchDescriptor>& requests) override {
        // The result has the length and order of the requests, with an empty reference where one
        // is not served, so the caller can match them by index.
        Sequence<Reference<css::frame::XDispatch>> result(requests.getLength());
        auto* out = result.getArray();
        for (sal_Int32 i = 0; i < requests.getLength(); ++i)
            out[i] = queryDispatch(requests[i].FeatureURL, requests[i].FrameName, requests[i].SearchFlags);
        return result;
    }

    void SAL_CALL dispatch(const css::util::URL& url,
                           const Sequence<css::beans::PropertyValue>& arguments) override {
        // With no listener the outcome is not reported; the user sees only the messages.
        dispatchWithNotification(url, arguments, {});
    }

    // Runs to the end before it returns, including the time a message box stays open, and tells
    // the listener last. The URL is not looked at, since queryDispatch has already checked it.
    void SAL_CALL
    dispatchWithNotification(const css::util::URL&, const Sequence<css::beans::PropertyValue>& arguments,
                             const Reference<css::frame::XDispatchResultListener>& listener) override {
        Reference<css::task::XInteractionHandler> handler;
        // Other arguments are ignored. A value that is not an interaction handler leaves the
        // reference empty, and the texts then go to message boxes.
        for (const auto& argument : arguments)
            if (argument.Name == "InteractionHandler")
                argument.Value >>= handler;
        Reference<css::frame::XFrame> frame;
        {
            // The lock covers only this copy. Held any longer, it would still be locked while a
            // message box is open, and another dispatch or initialize on this object would have to
            // wait for the user.
            std::lock_guard lock(m_mutex);
            frame = m_frame;
        }
        // Looked up at each click, because the same frame can show another document by then.
        Reference<css::frame::XModel> model;
        if (frame.is())
            if (Reference<css::frame::XController> controller = frame->getController(); controller.is())
                model = controller->getModel();
        OfficeHost host(m_context, frame, model, handler);
        Outcome outcome;
        try {
            // UNO exceptions do not derive from std::exception, so one thrown by the model or the
            // handler passes the catch below unchanged.
            outcome = handOver(presentationOf(model), host);
        } catch (const std::exception& e) {
            // Only the office's own exceptions may leave a UNO call.
            throw css::uno::RuntimeException(ou(e.what()), static_cast<cppu::OWeakObject*>(this));
        }
        if (listener.is()) {
            css::frame::DispatchResultEvent event;
            event.Source = static_cast<cppu::OWeakObject*>(this);
            // Only a started wizard is a success; a cancelled question is a failure too. The text
            // in Result tells the outcomes apart, for example "cancelled" from "save failed".
            event.State = outcome == Outcome::Started ? css::frame::DispatchResultState::SUCCESS
                                                      : css::frame::DispatchResultState::FAILURE;
            event.Result <<= OUString::createFromAscii(outcomeName(outcome));
            listener->dispatchFinished(event);
        }
    }

    // The button is always usable; the click itself says what is missing.
    void SAL_CALL addStatusListener(const Reference<css::frame::XStatusListener>& listener,
                                    const css::util::URL& url) override {
        if (!listener.is())
            return;
        css::frame::FeatureStateEvent state;
        state.Source = static_cast<cppu::OWeakObject*>(this);
        state.FeatureURL = url;
        state.IsEnabled = true;
        // Reported once, at registration. The listener is not kept, which is why
        // removeStatusListener has nothing to do.
        listener->statusChanged(state);
    }
    void SAL_CALL removeStatusListener(const Reference<css::frame::XStatusListener>&,
                                       const css::util::URL&) override {}

    OUString SAL_CALL getImplementationName() override { return implementationName(); }
    sal_Bool SAL_CALL supportsService(const OUString& name) override {
        // Compares the name with getSupportedServiceNames, so serviceNames is the one place to
        // change.
        return cppu::supportsService(this, name);
    }
    Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return serviceNames(); }

    static OUString implementationName() { return OUString::createFromAscii(kImplementation); }
    static Sequence<OUString> serviceNames() {
        const OUString name("com.sun.star.frame.ProtocolHandler");
        return Sequence<OUString>(&name, 1);
    }

private:
    Reference<css::uno::XComponentContext> m_context;
    // Guards m_frame, which initialize writes and dispatchWithNotification copies.
    std::mutex m_mutex;
    Reference<css::frame::XFrame> m_frame;
};

// StartWizard inherits XInterface along several paths, so the cast names the base through which it
// is returned.
Reference<css::uno::XInterface> SAL_CALL create(const Reference<css::uno::XComponentContext>& context) {
    return static_cast<cppu::OWeakObject*>(new StartWizard(context));
}
OUString SAL_CALL implementationName() {
    return StartWizard::implementationName();
}
Sequence<OUString> SAL_CALL serviceNames() {
    return StartWizard::serviceNames();
}

// component_getFactoryHelper looks for the asked implementation name row by row and stops at the
// row of nulls, which must stay last. The single-component factory makes a new object for each
// request, so each one can hold its own frame.
const cppu::ImplementationEntry kEntries[] = {
    {create, implementationName, serviceNames, cppu::createSingleComponentFactory, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};

} // namespace
} // namespace vantrel

// The two entry points the office's shared-library loader looks up; nothing may throw out of them.
extern "C" SAL_DLLPUBLIC_EXPORT void SAL_CALL component_getImplementationEnvironment(const char** environment,
                                                                                     uno_Environment**) {
    *environment = CPPU_CURRENT_LANGUAGE_BINDING_NAME;
}

// Null tells the loader that no factory is available; an exception caught here ends the same way.
extern "C" SAL_DLLPUBLIC_EXPORT void* SAL_CALL component_getFactory(const char* implementation,
                                                                    void* serviceManager, void* registryKey) {
    try {
        return cppu::component_getFactoryHelper(implementation, serviceManager, registryKey,
                                                vantrel::kEntries);
    } catch (...) {
        return nullptr;
    }
}
