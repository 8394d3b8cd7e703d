// The DVD folder saved as an ISO file or burned to a disc after the conversion. The disc
// delivery of the core runs on a worker thread; its questions and progress come back to the
// wizard's thread, which stays responsive, and a cancel reaches it at any point.
#pragma once

#include "halvoran/delivery/DiscDelivery.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace halvoran::widgets {

class BusyDialog;
class ProgressPage;
class WizardHost;

// What the output page chose for the disc.
struct DiscChoice {
    bool iso = false; // else burned
    QString isoFile;
    QString volume;
    bool hasBurner = false;
    QString burnerAddress;
    uint32_t speed = 0; // libburn's kB/s
};

// `work` on a thread of its own while this thread's events go on; returns once it has ended.
void RunOnWorker(const std::function<void()>& work);

class DeliveryWorker {
public:
    DeliveryWorker(WizardHost& host, ProgressPage& progress) : m_host(host), m_progress(progress) {}

    // The DVD folder in outputFolder saved or burned; false: it was not (the log says why).
    bool deliver(const DiscChoice& choice, const QString& outputFolder);
    bool running() const { return m_building; }
    bool cancelRequested() const { return m_cancel; }
    // Stops the save or burn at its next check; no half-written ISO file stays.
    void cancel();

private:
    bool saveIso(const QString& videoTs, const DiscChoice& choice);
    bool burnDisc(const QString& videoTs, const DiscChoice& choice);
    // Cancel and progress of a save or burn, on the worker thread.
    delivery::DeliveryHost deliveryHost();
    QMessageBox::StandardButton askFromWorker(QMessageBox::Icon icon, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton);
    bool reportFromWorker(int percent, const QString& status = {});

    WizardHost& m_host;
    ProgressPage& m_progress;
    bool m_building = false;
    std::atomic<bool> m_cancel{false};
    QPointer<BusyDialog> m_eraseDialog;
};

} // namespace halvoran::widgets
