/*
 * Builds a sender by laying the caller's settings over that sender's own default options. Host and
 * port go through one shared template, values only one kind knows are copied in its case, and the
 * finished options are moved into the new object, which the caller owns.
 */
#include "senders/CreateSender.h"

#include "senders/ModeSendCreativeGolf.h"
#include "senders/ModeSendE6.h"
#include "senders/ModeSendGSpro.h"
#include "senders/ModeSendProTee.h"

namespace sevrin {
namespace {

// Fits each options type with link.host and link.port. An empty host or a port of 0 counts as not
// set: with only a port of 5000 given, the default host stays.
template <typename Options>
Options WithEndpoint(Options options, const SenderSettings& settings) {
    if (!settings.host.empty()) options.link.host = settings.host;
    if (settings.port != 0) options.link.port = settings.port;
    return options;
}

}  // namespace

std::unique_ptr<IModeSend> CreateSender(SenderKind kind, const SenderSettings& settings) {
    switch (kind) {
        case kSenderGSpro: {
            ModeSendGSproOptions options = WithEndpoint(ModeSendGSproOptions{}, settings);
            if (settings.gsproShotWindow) options.shotWindow = *settings.gsproShotWindow;
            return std::make_unique<ModeSendGSpro>(std::move(options));
        }
        case kSenderProTee:
            return std::make_unique<ModeSendProTee>(
                WithEndpoint(ModeSendProTeeOptions{}, settings));
        case kSenderE6: {
            ModeSendE6Options options = WithEndpoint(ModeSendE6Options{}, settings);
            // Unlike host and port, these are copied even when empty.
            options.developerId = settings.e6DeveloperId;
            options.developerKey = settings.e6DeveloperKey;
            return std::make_unique<ModeSendE6>(std::move(options));
        }
        case kSenderCreativeGolf: {
            ModeSendCreativeGolfOptions options =
                WithEndpoint(ModeSendCreativeGolfOptions{}, settings);
            options.appKey = settings.creativeGolfAppKey;
            options.connectorKey = settings.creativeGolfConnectorKey;
            return std::make_unique<ModeSendCreativeGolf>(std::move(options));
        }
        default:
            return nullptr;
    }
}

}  // namespace sevrin
