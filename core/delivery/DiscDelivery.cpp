/*
 * Runs the two jobs of the discwright library, writing an ISO image and burning a disc, on behalf
 * of a DeliveryHost. The host's optional callbacks are wrapped so that a cancel request is looked
 * at on each progress report and before each question. Both jobs end in resultOf, which turns the
 * library's code into an outcome.
 */
#include "halvoran/delivery/DiscDelivery.h"

namespace halvoran::delivery {

namespace {

bool cancelledBy(const DeliveryHost& host) {
    return host.cancelled && host.cancelled();
}

discwright::TaskProgress progressOf(const DeliveryHost& host) {
    // Holds the host by reference, so the host must outlive the job.
    return [&host](int percent) {
        if (host.progress)
            host.progress(percent);
        return !cancelledBy(host);
    };
}

DeliveryResult resultOf(discwright::HRESULT hr, std::string error, const DeliveryHost& host) {
    // Success is tested first: a cancel that comes after the work is done still counts as
    // delivered.
    if (hr == 0)
        return {Outcome::Delivered, {}};
    return {cancelledBy(host) ? Outcome::Cancelled : Outcome::Failed, std::move(error)};
}

} // namespace

DeliveryResult SaveIsoImage(const QString& dvdFolder, const QString& volumeId, const QString& isoFile,
                            const DeliveryHost& host) {
    std::string error;
    const auto hr = discwright::SaveDvdVideoIso(dvdFolder.toStdString(), volumeId.toStdString(),
                                                isoFile.toStdString(), progressOf(host), &error);
    return resultOf(hr, std::move(error), host);
}

DeliveryResult BurnDisc(const QString& dvdFolder, const QString& volumeId, const QString& driveAddress,
                        std::uint32_t writeSpeed, const DeliveryHost& host) {
    discwright::BurnSettings settings;
    settings.writeSpeed = writeSpeed;
    discwright::BurnDialogue dialogue;
    // Once cancelled, the answer is no and the user is not asked. Without a host callback the
    // dialogue's own default stays.
    if (host.eraseDisc)
        dialogue.eraseDisc = [&host] { return !cancelledBy(host) && host.eraseDisc(); };
    dialogue.erasing = host.erasing;
    if (host.useAnotherDisc)
        dialogue.useAnotherDisc = [&host](discwright::DiscProblem problem) {
            return !cancelledBy(host) && host.useAnotherDisc(problem);
        };
    dialogue.step = host.step;
    dialogue.progress = progressOf(host);
    std::string error;
    const auto hr =
        discwright::BurnDvdVideoFolderToDisc(dvdFolder.toStdString(), volumeId.toStdString(),
                                             driveAddress.toStdString(), settings, dialogue, &error);
    return resultOf(hr, std::move(error), host);
}

QStringList SpeedChoices(std::uint32_t maximumWriteSpeed) {
    QStringList choices;
    for (std::uint32_t n : discwright::SpeedSteps(maximumWriteSpeed))
        choices << QStringLiteral("%1 X").arg(n);
    return choices;
}

std::uint64_t IsoRoomNeeded(std::uint64_t folderBytes) {
    // Adds 4 MiB (4194304 bytes) to the size of the folder's content.
    return folderBytes + 4 * 1048576;
}

} // namespace halvoran::delivery
