// The extension as a user gets it: installed into a private office profile with unopkg, the office
// started on a private display, the toolbar's command run through the frame's dispatcher. A
// stand-in wizard (named by HALVORAN_WIZARD) writes down the arguments it was started with; the
// questions are answered by an interaction handler handed in with the command.
#include "vantrel/WizardStart.h"

#include <com/sun/star/accessibility/AccessibleRole.hpp>
#include <com/sun/star/accessibility/XAccessible.hpp>
#include <com/sun/star/accessibility/XAccessibleAction.hpp>
#include <com/sun/star/accessibility/XAccessibleContext.hpp>
#include <com/sun/star/awt/Toolkit.hpp>
#include <com/sun/star/awt/XExtendedToolkit.hpp>
#include <com/sun/star/awt/XMessageBox.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XHierarchicalNameAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/DispatchResultEvent.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XDispatchResultListener.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XLayoutManager.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XNotifyingDispatch.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/task/ClassifiedInteractionRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionApprove.hpp>
#include <com/sun/star/task/XInteractionDisapprove.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/ui/WindowStateConfiguration.hpp>
#include <com/sun/star/ui/XUIElement.hpp>
#include <com/sun/star/util/URLTransformer.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/ref.hxx>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <unistd.h>

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

namespace {

// unopkg and soffice.bin are started from this folder. connect() spells the same path out in its
// bootstrap URLs, so a change here has to be made there too.
constexpr const char* kProgramFolder = "/usr/lib/libreoffice/program";
// The name under which the layout manager and Impress's window states know the bar. After "addon_"
// it repeats the node name that the toolbar test reads below OfficeToolBar, so the two have to
// change together.
constexpr const char* kToolbar = "private:resource/toolbar/addon_com.quorvex.halvoran.toolbar";

// An office loads an extension built with the sanitizers only with their runtime preloaded, and an
// office started so hangs in its GnuPG set-up when it opens a document.
#ifdef HALVORAN_SANITIZED_EXTENSION
constexpr bool kSanitizedExtension = true;
#else
// When true, SetUpTestSuite leaves the office unstarted and SetUp skips each test before it looks
// at `ready`, which is still false then.
constexpr bool kSanitizedExtension = false;
#endif

// Both string types hold UTF-16, so the units are copied as they are, without a conversion. The
// length is handed over in units: a character outside the basic plane counts as two and arrives
// whole.
OUString ou(const QString& text) {
    return OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()), text.size());
}
QString qs(const OUString& text) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getStr()), text.getLength());
}

// The office takes documents as URLs, and the decks lie in a folder with a space in its name: "My
// Talks" has to become "My%20Talks".
OUString fileUrl(const QString& path) {
    return ou(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
}

// One request as the command made it. The classification tells a question (QUERY) from a plain
// notice (INFO), and the message is the finished text with the path filled in.
struct Asked {
    css::task::InteractionClassification classification;
    QString message;
};

// Answers every request with the continuation of the answer it was set to.
class Answerer : public cppu::WeakImplHelper1<css::task::XInteractionHandler> {
public:
    // The answer is fixed for the object's life, so a test makes a new Answerer for each click and
    // `asked` then holds that click's requests and no others.
    explicit Answerer(vantrel::Answer answer) : m_answer(answer) {}
    std::vector<Asked> asked;

    void SAL_CALL handle(const Reference<css::task::XInteractionRequest>& request) override {
        css::task::ClassifiedInteractionRequest classified;
        // The extraction fails for a request of another type. Such a request is missing from
        // `asked` but is still answered below, so the command does not wait for it.
        if (request->getRequest() >>= classified)
            asked.push_back({classified.Classification, qs(classified.Message)});
        // A continuation shows what it stands for by the interface it offers: Approve for Yes,
        // Disapprove for No, Abort for Cancel. The first that fits is selected. If none fits, the
        // method returns with nothing selected.
        for (const auto& continuation : request->getContinuations()) {
            const bool pick = m_answer == vantrel::Answer::Yes
                                  ? Reference<css::task::XInteractionApprove>(continuation, UNO_QUERY).is()
                              : m_answer == vantrel::Answer::No
                                  ? Reference<css::task::XInteractionDisapprove>(continuation, UNO_QUERY).is()
                                  : Reference<css::task::XInteractionAbort>(continuation, UNO_QUERY).is();
            if (pick) {
                continuation->select();
                return;
            }
        }
    }

private:
    vantrel::Answer m_answer;
};

// Catches the outcome text that the command reports for its dispatch. click() reads `result` as
// soon as the dispatch call returns, so the report has to arrive before that. An event without a
// string leaves `result` empty, which equals no outcome name.
class ResultListener : public cppu::WeakImplHelper1<css::frame::XDispatchResultListener> {
public:
    QString result;
    void SAL_CALL dispatchFinished(const css::frame::DispatchResultEvent& event) override {
        OUString text;
        event.Result >>= text;
        result = qs(text);
    }
    void SAL_CALL disposing(const css::lang::EventObject&) override {}
};

class OfficeAddIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A failed start is not reported here. Its reason stays in `failure`, and SetUp fails each
        // test with that text.
        s = std::make_unique<Shared>();
        if (!kSanitizedExtension)
            s->ready = s->start();
    }
    static void TearDownTestSuite() { s.reset(); }

    void SetUp() override {
        if (kSanitizedExtension)
            GTEST_SKIP() << "The sanitizer build's extension cannot run in the office: its start and the "
                            "toolbar command are tested in the normal build; the extension's own logic is "
                            "tested by vantrel_tests in both.";
        if (!s->ready)
            GTEST_FAIL() << s->failure.toStdString();
        // wizardArguments() takes the existence of this file as proof that the wizard was started,
        // so one left by an earlier test would count as a start.
        QFile::remove(arguments());
    }

    struct Shared {
        QTemporaryDir folder;
        QProcess display;
        QProcess office;
        Reference<css::uno::XComponentContext> remote;
        Reference<css::frame::XDesktop2> desktop;
        bool ready = false;
        QString failure;
        QString m_pipe;
        QString displayName;
        QStringList m_officeArguments;
        bool m_restarted = false;

        // Returns false so that a caller can note the reason and give up in one expression, as in
        // `return fail(...)` or `waitForStarted(...) || fail(...)`.
        bool fail(const QString& why) {
            failure = why;
            return false;
        }

        bool start() {
            const QString oxt = folder.filePath("halvoran.oxt");
            const QString profile = folder.filePath("profile");
            const QString userInstallation =
                "-env:UserInstallation=" + QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded);
            // A copy is installed, so that the permissions changed below for the other user are
            // not those of the built package.
            QFile::copy(QStringLiteral(HALVORAN_OXT), oxt);
            QDir().mkpath(profile);
            QProcess unopkg;
            unopkg.setProcessChannelMode(QProcess::MergedChannels);
            QStringList command{QString(kProgramFolder) + "/unopkg", "add", "--suppress-license",
                                userInstallation, oxt};
            // unopkg refuses root for a user's profile (CI runs as root); an ordinary user installs
            // it into a profile that user owns, and the office, as root, takes it up from there.
            if (::geteuid() == 0) {
                // The temporary folder is open to its owner alone. Execute permission for others
                // lets the other user pass through to the package and the profile without being
                // able to list the folder: 0700 becomes 0701.
                QFile::setPermissions(folder.path(), QFile::permissions(folder.path()) | QFile::ExeOther);
                QFile::setPermissions(oxt, QFile::permissions(oxt) | QFile::ReadOther);
                // 65534 is the number behind the names nobody and nogroup that setpriv is given
                // below. If they differed, unopkg would run as a user who does not own the
                // profile.
                if (::chown(QFile::encodeName(profile).constData(), 65534, 65534) != 0)
                    return fail("cannot hand the profile folder to nobody");
                command = QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups"} + command;
                command.prepend("setpriv");
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                // The environment is root's, and its home is closed to nobody. The profile folder
                // is one place that this user may write to.
                environment.insert("HOME", profile);
                unopkg.setProcessEnvironment(environment);
            }
            // The first entry is the program: setpriv when running as root, otherwise unopkg. The
            // list is passed by reference, so start() sees it without that entry whichever
            // argument is evaluated first.
            unopkg.start(command.takeFirst(), command);
            if (!unopkg.waitForFinished(180000) || unopkg.exitCode() != 0)
                return fail("unopkg add failed: " + QString::fromLocal8Bit(unopkg.readAll()));

            // Xvfb writes the display number it took once it accepts clients.
            display.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
            // The number may arrive in pieces, so reading goes on until the line is complete. The
            // wait also ends when Xvfb exits or stays silent for 15 seconds; with nothing read by
            // then, the start fails. "99\n" becomes the display ":99".
            QByteArray number;
            while (!number.contains('\n') && display.waitForReadyRead(15000))
                number += display.readAllStandardOutput();
            if (number.trimmed().isEmpty())
                return fail("Xvfb did not start (the xvfb package)");

            writeStandIn();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            displayName = ":" + QString::fromLatin1(number.trimmed());
            environment.insert("DISPLAY", displayName);
            environment.insert("SAL_USE_VCLPLUGIN", "gen");
            environment.insert(vantrel::kWizardVariable, folder.filePath("wizard stand-in"));
            office.setProcessEnvironment(environment);
            office.setProcessChannelMode(QProcess::MergedChannels);
            // A file rather than a pipe, for two reasons: nothing here reads the office's output,
            // and the wizard inherits standard output and error. With a pipe, its list of
            // descriptors would contain "pipe:" and the deck test would fail.
            office.setStandardOutputFile(folder.filePath("office-output.txt"));
            // The process number keeps two test runs on one machine from meeting at the same pipe.
            m_pipe = QStringLiteral("vantrel-test-%1").arg(QCoreApplication::applicationPid());
            m_officeArguments = {userInstallation,      "--accept=pipe,name=" + m_pipe + ";urp;",
                                 "--norestore",         "--nologo",
                                 "--nodefault",         "--nolockcheck",
                                 "--nofirststartwizard"};
            return startOffice() && connect();
        }

        // soffice.bin itself, so that ending it ends the office; the restart its launcher would
        // do is done here.
        bool startOffice() {
            office.start(QString(kProgramFolder) + "/soffice.bin", m_officeArguments);
            return office.waitForStarted(10000) || fail("soffice.bin did not start");
        }

        bool connect() {
            const QString pipe = m_pipe;
            // The resolver runs in this process and needs the office's own types and services
            // besides the basic ones. The variables are read while the context is being made, so
            // they have to be set before the next call.
            rtl::Bootstrap::set("URE_MORE_TYPES", "<file:///usr/lib/libreoffice/program/types>*");
            rtl::Bootstrap::set("URE_MORE_SERVICES", "<file:///usr/lib/libreoffice/program/services>*");
            auto local =
                cppu::defaultBootstrap_InitialComponentContext("file:///usr/lib/libreoffice/program/unorc");
            auto resolver = css::bridge::UnoUrlResolver::create(local);
            // The deadline is set once and not renewed by a restart, so both starts of the office
            // share the 90 seconds.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
            while (!remote.is()) {
                try {
                    remote.set(
                        resolver->resolve(ou("uno:pipe,name=" + pipe + ";urp;StarOffice.ComponentContext")),
                        UNO_QUERY_THROW);
                } catch (const css::connection::NoConnectException&) {
                    // A new profile with an extension in it is taken up, then the office asks for a restart.
                    constexpr int kRestartRequested = 81;
                    // The restart is granted once. An office that ends with the same code again
                    // falls through to the check below and is reported as a failure, rather than
                    // being started over and over.
                    if (office.state() == QProcess::NotRunning && office.exitCode() == kRestartRequested &&
                        !m_restarted) {
                        m_restarted = true;
                        if (!startOffice())
                            return false;
                        continue;
                    }
                    if (office.state() == QProcess::NotRunning || std::chrono::steady_clock::now() > deadline)
                        return fail(QStringLiteral("the office never opened its pipe (exit code %1)")
                                        .arg(office.exitCode()));
                    // Also how a QProcess without an event loop learns that its process ended.
                    office.waitForFinished(250);
                }
            }
            desktop = css::frame::Desktop::create(remote);
            return true;
        }

        void writeStandIn() {
            // The script writes the number of its arguments and then one per line: a start with
            // /t/a.odp gives "1" and "/t/a.odp". It writes to a ".part" file and renames it, so a
            // reader never finds half a list. The descriptors are written first, so they are
            // complete once "arguments" exists. `$$` is the shell's own number, so ls lists the
            // shell's descriptors and not its own.
            const QString output = folder.filePath("arguments");
            QFile script(folder.filePath("wizard stand-in"));
            script.open(QIODevice::WriteOnly);
            script.write(QStringLiteral("#!/bin/sh\nls -l /proc/$$/fd > '%2'\n"
                                        "{ echo $#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
                                        "> '%1.part' && mv '%1.part' '%1'\n")
                             .arg(output, folder.filePath("descriptors"))
                             .toLocal8Bit());
            // startDetached() checks for execute permission before it starts anything and would
            // report a start failure without it.
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }

        // The office is asked to end first, and killed if it is still running after 15 seconds.
        // This also covers a start that failed before `desktop` was set. The display goes last
        // because the office is its client.
        ~Shared() {
            try {
                if (desktop.is())
                    desktop->terminate();
            } catch (const css::uno::Exception&) {
                // The bridge goes down with the office.
            }
            if (office.state() != QProcess::NotRunning && !office.waitForFinished(15000)) {
                office.kill();
                office.waitForFinished(5000);
            }
            display.terminate();
            display.waitForFinished(5000);
        }
    };
    // Made and released by the suite's set-up and tear-down instead of at program exit, so its
    // processes end while main's application object still exists.
    static std::unique_ptr<Shared> s;

    static QString arguments() { return s->folder.filePath("arguments"); }

    // What the stand-in wizard was started with, or nothing within `wait`.
    static std::optional<QStringList> wizardArguments(std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        // Returns as soon as the file is there; if it never comes, the full wait passes. A test
        // that expects no start therefore pays for all of its wait and uses a short one.
        while (!QFile::exists(arguments()) && std::chrono::steady_clock::now() < deadline)
            QThread::msleep(50);
        QFile file(arguments());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QStringList lines = QString::fromLocal8Bit(file.readAll()).split('\n');
        // The last line ends with a newline, so the split leaves an empty string at the end:
        // "1\n/t/a.odp\n" gives three parts, of which two are kept.
        lines.removeLast();
        return lines;
    }

    static Reference<css::frame::XModel> load(const OUString& url) {
        Sequence<css::beans::PropertyValue> none;
        // "_blank" gives each document a window and frame of its own, so click() and the toolbar
        // checks look at that document's window. A load that yields nothing throws here and ends
        // the test.
        Reference<css::frame::XModel> model(s->desktop->loadComponentFromURL(url, "_blank", 0, none),
                                            UNO_QUERY_THROW);
        return model;
    }

    // The office's configuration, as merged from its own files and the installed extensions.
    static Reference<css::uno::XInterface> configuration(const char* node) {
        Reference<css::lang::XMultiServiceFactory> provider(
            s->remote->getServiceManager()->createInstanceWithContext(
                "com.sun.star.configuration.ConfigurationProvider", s->remote),
            UNO_QUERY_THROW);
        css::beans::PropertyValue path;
        path.Name = "nodepath";
        path.Value <<= OUString::createFromAscii(node);
        const css::uno::Any argument(path);
        return provider->createInstanceWithArguments("com.sun.star.configuration.ConfigurationAccess",
                                                     Sequence<css::uno::Any>(&argument, 1));
    }

    static void close(const Reference<css::frame::XModel>& model) {
        // Closing through the model does not ask about unsaved changes, so decks that are still
        // modified can go too. `true` hands the closing over to whoever objects to it at the
        // moment.
        Reference<css::util::XCloseable>(model, UNO_QUERY_THROW)->close(true);
    }

    // The toolbar's command, dispatched in the document's window as its button does it.
    static QString click(const Reference<css::frame::XModel>& model, Answerer* answerer) {
        Reference<css::frame::XFrame> frame = model->getCurrentController()->getFrame();
        css::util::URL url;
        url.Complete = "vnd.quorvex.halvoran:Start";
        // Fills in the URL's parts, such as the protocol, from `Complete`. A dispatch is looked up
        // by these parts, so an unparsed URL would not reach the extension.
        css::util::URLTransformer::create(s->remote)->parseStrict(url);
        Reference<css::frame::XNotifyingDispatch> dispatch(
            Reference<css::frame::XDispatchProvider>(frame, UNO_QUERY_THROW)->queryDispatch(url, "", 0),
            UNO_QUERY);
        if (!dispatch.is())
            return "no dispatch";
        css::beans::PropertyValue handler;
        handler.Name = "InteractionHandler";
        handler.Value <<= Reference<css::task::XInteractionHandler>(answerer);
        rtl::Reference<ResultListener> listener(new ResultListener);
        dispatch->dispatchWithNotification(url,
                                           Sequence<css::beans::PropertyValue>(&handler, answerer ? 1 : 0),
                                           Reference<css::frame::XDispatchResultListener>(listener.get()));
        return listener->result;
    }

    // A bar without a window gives an empty rectangle at 0,0. In the overlap check below, that
    // covers no bar whose position is zero or more.
    static css::awt::Rectangle placeOf(const Reference<css::ui::XUIElement>& bar) {
        Reference<css::awt::XWindow> window(bar->getRealInterface(), UNO_QUERY);
        return window.is() ? window->getPosSize() : css::awt::Rectangle();
    }

    // The bar is there, shown, docked, and not under another docked bar.
    static ::testing::AssertionResult toolbarShows(const Reference<css::frame::XModel>& model) {
        // The layout manager is not part of the frame's own interface but one of its properties.
        Reference<css::beans::XPropertySet> frame(model->getCurrentController()->getFrame(), UNO_QUERY_THROW);
        Reference<css::frame::XLayoutManager> layout(frame->getPropertyValue("LayoutManager"),
                                                     UNO_QUERY_THROW);
        const OUString name = OUString::createFromAscii(kToolbar);
        Reference<css::ui::XUIElement> bar;
        // The window's bars are made a moment after the document shows.
        for (int i = 0; i < 40 && !bar.is(); ++i) {
            bar = layout->getElement(name);
            if (!bar.is())
                QThread::msleep(100);
        }
        if (!bar.is())
            return ::testing::AssertionFailure() << "no toolbar";
        if (!layout->isElementVisible(name))
            return ::testing::AssertionFailure() << "the toolbar is hidden";
        if (!layout->isElementDocked(name))
            return ::testing::AssertionFailure() << "the toolbar floats";
        const css::awt::Rectangle ours = placeOf(bar);
        for (const auto& other : layout->getElements()) {
            const OUString url = other->getResourceURL();
            // Leaves out the bar itself, elements that are not toolbars, such as the menu bar, and
            // bars that are hidden or floating, since those take no place in the docking area.
            if (url == name || !url.startsWith("private:resource/toolbar/") ||
                !layout->isElementVisible(url) || !layout->isElementDocked(url))
                continue;
            const css::awt::Rectangle r = placeOf(other);
            // The bars overlap when their ranges cross in both directions. The comparisons are
            // strict, so neighbours that touch do not count: with ours at X 0 and 100 wide, a bar
            // starting at X 100 fails `100 < 100`.
            const bool overlap = r.X < ours.X + ours.Width && ours.X < r.X + r.Width &&
                                 r.Y < ours.Y + ours.Height && ours.Y < r.Y + r.Height;
            if (overlap)
                return ::testing::AssertionFailure()
                       << "the toolbar at " << ours.X << "," << ours.Y << " lies under "
                       << qs(url).toStdString() << " at " << r.X << "," << r.Y << " " << r.Width << "x"
                       << r.Height;
        }
        return ::testing::AssertionSuccess();
    }

    static bool hasToolbar(const Reference<css::frame::XModel>& model) {
        Reference<css::beans::XPropertySet> frame(model->getCurrentController()->getFrame(), UNO_QUERY_THROW);
        Reference<css::frame::XLayoutManager> layout(frame->getPropertyValue("LayoutManager"),
                                                     UNO_QUERY_THROW);
        // The bar may come up a moment after the document, so its absence is believed only after
        // 20 looks 100 ms apart, about two seconds. A bar that is there ends the wait at once.
        for (int i = 0; i < 20; ++i) {
            if (layout->getElement(OUString::createFromAscii(kToolbar)).is())
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // With HALVORAN_WRITE_SCREENS=<folder>, the office's screen is kept there as a PNG.
    static void writeScreen(const QString& name) {
        const QString folder = qEnvironmentVariable("HALVORAN_WRITE_SCREENS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QThread::sleep(3); // the window draws itself a while after the document has loaded
        QProcess grab;
        // The size has to be that of the screen given to Xvfb in start(). The result is not
        // checked, so a missing ffmpeg costs the picture and not the test.
        grab.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "x11grab", "-video_size", "1280x1024",
                              "-i", s->displayName, "-frames:v", "1", QDir(folder).filePath(name + ".png")});
        grab.waitForFinished(20000);
    }

    static QString deckCopy(const QString& name) {
        const QString folder = s->folder.filePath("My Talks");
        QDir().mkpath(folder);
        const QString path = folder + "/" + name;
        // QFile::copy does not overwrite. The deck test asks for the same name in each of its
        // cases, and without the removal a case would start with the slide that an earlier one had
        // saved.
        QFile::remove(path);
        QFile::copy(QStringLiteral(HALVORAN_SAMPLES "/halvoran-tour.odp"), path);
        // The copy takes over the sample's permissions. From a read-only source tree it would be
        // read-only as well, and the office could not save into it.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    static QByteArray contents(const QString& path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
};
std::unique_ptr<OfficeAddIn::Shared> OfficeAddIn::s;

TEST_F(OfficeAddIn, TheToolbarIsInImpressOnlyWithItsNameAndTooltip) {
    const auto deck = load(fileUrl(deckCopy("toolbar deck.odp")));
    EXPECT_TRUE(toolbarShows(deck));
    writeScreen("addin-impress");
    // A drawing runs in the same office with the same extension, so a bar that is missing here
    // shows that it is tied to presentations and not merely uninstalled.
    const auto drawing = load("private:factory/sdraw");
    EXPECT_FALSE(hasToolbar(drawing));
    close(drawing);
    close(deck);

    Reference<css::container::XNameAccess> states(
        css::ui::WindowStateConfiguration::create(s->remote)->getByName(
            "com.sun.star.presentation.PresentationDocument"),
        UNO_QUERY_THROW);
    Sequence<css::beans::PropertyValue> state;
    states->getByName(OUString::createFromAscii(kToolbar)) >>= state;
    QString name;
    for (const auto& property : state)
        if (property.Name == "UIName")
            name = qs(property.Value.get<OUString>());
    EXPECT_EQ(name, "Halvoran 2.0");

    Reference<css::container::XHierarchicalNameAccess> bar(
        configuration("/org.openoffice.Office.Addons/AddonUI/OfficeToolBar/com.quorvex.halvoran.toolbar"),
        UNO_QUERY_THROW);
    Reference<css::container::XNameAccess> buttons(bar, UNO_QUERY_THROW);
    EXPECT_EQ(buttons->getElementNames().getLength(), 1) << "one button";
    EXPECT_EQ(qs(bar->getByHierarchicalName("m001/Title").get<OUString>()), "Start Halvoran 2.0");

    // The same command in Tools > Add-Ons, for Impress too.
    Reference<css::container::XNameAccess> menu(
        configuration("/org.openoffice.Office.Addons/AddonUI/AddonMenu/com.quorvex.halvoran.menu"),
        UNO_QUERY_THROW);
    EXPECT_EQ(qs(menu->getByName("URL").get<OUString>()), "vnd.quorvex.halvoran:Start");
    EXPECT_EQ(qs(menu->getByName("Context").get<OUString>()),
              "com.sun.star.presentation.PresentationDocument");
}

// One click on a stored deck and what must follow from it. `answer` has no effect when `edit` is
// false, since no question is asked then; `result` is the text of the outcome.
struct DeckCase {
    const char* name;
    bool edit;
    vantrel::Answer answer;
    const char* result;
    bool started;
    bool storedAfter; // the file on disk holds the edit afterwards
};

TEST_F(OfficeAddIn, ADeckReachesTheWizardAfterItsQuestion) {
    const DeckCase cases[] = {
        {"unchanged", false, vantrel::Answer::Yes, "started", true, false},
        {"edited, saved first", true, vantrel::Answer::Yes, "started", true, true},
        {"edited, as stored", true, vantrel::Answer::No, "started", true, false},
        {"edited, cancelled", true, vantrel::Answer::Cancel, "cancelled", false, false},
    };
    for (const DeckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not once per case, so the list left by the previous case has
        // to go here.
        QFile::remove(arguments());
        // Spaces and quotes in the name show that the path reaches the wizard as one argument: a
        // shell or a split in between would change the count or the text checked below.
        const QString path = deckCopy("Spring sales 'final'.odp");
        const QByteArray before = contents(path);
        const auto deck = load(fileUrl(path));
        if (c.edit)
            Reference<css::drawing::XDrawPagesSupplier>(deck, UNO_QUERY_THROW)
                ->getDrawPages()
                ->insertNewByIndex(0);
        rtl::Reference<Answerer> answerer(new Answerer(c.answer));
        EXPECT_EQ(click(deck, answerer.get()), c.result);
        if (c.edit) {
            // Fatal, because the next checks read the first element, which does not exist if
            // nothing was asked.
            ASSERT_EQ(answerer->asked.size(), 1u);
            EXPECT_EQ(answerer->asked[0].classification, css::task::InteractionClassification_QUERY);
            EXPECT_EQ(answerer->asked[0].message,
                      "Do you want to save the changes you made to " + path + " ?");
        } else {
            EXPECT_TRUE(answerer->asked.empty());
        }
        const auto started = wizardArguments(c.started ? std::chrono::seconds(15) : std::chrono::seconds(1));
        ASSERT_EQ(started.has_value(), c.started);
        if (started) {
            EXPECT_EQ(*started, QStringList({"1", path}));
            // The wizard holds nothing of the office's: not the document, not its pipes.
            QFile descriptors(s->folder.filePath("descriptors"));
            descriptors.open(QIODevice::ReadOnly);
            const QString held = QString::fromLocal8Bit(descriptors.readAll());
            EXPECT_FALSE(held.contains(".odp") || held.contains("pipe:") || held.contains("socket:"))
                << held.toStdString();
        }
        EXPECT_EQ(contents(path) != before, c.storedAfter);
        // The deck stays modified only if it was edited and not stored. Saved first gives `true &&
        // !true`, so false; answered with No or cancelled gives `true && !false`, so true. The
        // command must not clear the flag on its own.
        EXPECT_EQ(Reference<css::util::XModifiable>(deck, UNO_QUERY_THROW)->isModified(),
                  c.edit && !c.storedAfter);
        close(deck);
    }
}

struct NoDeckCase {
    const char* name;
    const char* factory;
    const char* result;
    const char* message;
};

TEST_F(OfficeAddIn, WithoutASavedDeckItSaysWhatIsMissing) {
    const NoDeckCase cases[] = {
        {"new presentation", "private:factory/simpress", "never saved", vantrel::kNeverSaved},
        {"a drawing, no presentation", "private:factory/sdraw", "no presentation", vantrel::kNoPresentation},
    };
    for (const NoDeckCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = load(OUString::createFromAscii(c.factory));
        // A notice has nothing to decide. Yes selects the approving continuation, which
        // acknowledges it.
        rtl::Reference<Answerer> answerer(new Answerer(vantrel::Answer::Yes));
        EXPECT_EQ(click(document, answerer.get()), c.result);
        ASSERT_EQ(answerer->asked.size(), 1u);
        EXPECT_EQ(answerer->asked[0].classification, css::task::InteractionClassification_INFO);
        EXPECT_EQ(answerer->asked[0].message, c.message);
        EXPECT_FALSE(wizardArguments(std::chrono::seconds(1)).has_value());
        close(document);
    }
}

// Presses the first push button inside an accessible window.
bool pressButton(const Reference<css::accessibility::XAccessibleContext>& context) {
    if (!context.is())
        return false;
    // The search goes depth first and stops at the first push button on a branch. If that button
    // cannot be pressed, false sends the caller on to the next child.
    if (context->getAccessibleRole() == css::accessibility::AccessibleRole::PUSH_BUTTON) {
        Reference<css::accessibility::XAccessibleAction> action(context, UNO_QUERY);
        return action.is() && action->doAccessibleAction(0);
    }
    for (sal_Int64 i = 0; i < context->getAccessibleChildCount(); ++i) {
        Reference<css::accessibility::XAccessible> child = context->getAccessibleChild(i);
        if (child.is() && pressButton(child->getAccessibleContext()))
            return true;
    }
    return false;
}

TEST_F(OfficeAddIn, WithoutAHandlerAMessageBoxCaptionedForImpressTellsTheUser) {
    const auto document = load("private:factory/simpress");
    // The click waits in the office until the box is closed, so it is sent from a thread of its own.
    QString result;
    // `result` is written by this thread and read after join(), so it needs no lock. The null
    // answerer is what makes the command show a box of its own.
    std::thread clicking([&] { result = click(document, nullptr); });
    // The office lists its top windows only through this old interface; nothing replaced it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Reference<css::awt::XExtendedToolkit> toolkit(css::awt::Toolkit::create(s->remote), UNO_QUERY_THROW);
    QString caption, text;
    bool pressed = false;
    // Up to 100 rounds of 100 ms, so at least ten seconds for the box to come up. Both loops stop
    // once a button has been pressed.
    for (int i = 0; i < 100 && !pressed; ++i) {
        QThread::msleep(100);
        for (sal_Int32 w = 0; w < toolkit->getTopWindowCount() && !pressed; ++w) {
            // The document's window is a top window as well. It does not offer the message box
            // interface, so the query gives nothing and it is passed over.
            Reference<css::awt::XMessageBox> box(toolkit->getTopWindow(w), UNO_QUERY);
            Reference<css::accessibility::XAccessible> accessible(box, UNO_QUERY);
            if (!box.is() || !accessible.is())
                continue;
            // The texts are read before the button is pressed, because pressing it closes the box.
            caption = qs(box->getCaptionText());
            text = qs(box->getMessageText());
            pressed = pressButton(accessible->getAccessibleContext());
        }
    }
#pragma GCC diagnostic pop
    // Once the box is gone the click returns. Waiting for it here makes `result` ready to read and
    // keeps the document from being closed while the command is still running in it.
    clicking.join();
    EXPECT_TRUE(pressed) << "no message box came up";
    EXPECT_EQ(caption, "Halvoran 2.0 for LibreOffice Impress");
    EXPECT_EQ(text, vantrel::kNeverSaved);
    EXPECT_EQ(result, "never saved");
    close(document);
}

} // namespace

int main(int argc, char** argv) {
    // The office and the display are QProcesses, which want an application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The suite's tear-down runs inside this call, so the office and the display are ended before
    // `app` is destroyed.
    return RUN_ALL_TESTS();
}
