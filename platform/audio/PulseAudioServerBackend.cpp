#include "platform/audio/PulseAudioServerBackend.h"
#include "platform/audio/AudioLog.h"
#include "platform/audio/PulseSnapshot.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <pulse/error.h>

namespace audio {

namespace {

constexpr std::chrono::milliseconds firstListingTimeout{2000};

std::shared_ptr<const HardwareSnapshot> unreachableSnapshot()
{
    return std::make_shared<const HardwareSnapshot>(HardwareSnapshot{.reachable = false});
}

// Our log is written on the main thread only; the libpulse thread hands its lines over.
void logOnMainThread(const QString& message)
{
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [message] { log(message); }, Qt::QueuedConnection);
}

// Where libpulse looks for the server: the server it names, else what PULSE_SERVER says,
// else its default socket in the runtime folder.
QString serverLocation(pa_context* context)
{
    if (const char* server = context ? pa_context_get_server(context) : nullptr) return QString::fromUtf8(server);
    if (const QByteArray variable = qgetenv("PULSE_SERVER"); !variable.isEmpty()) return QString::fromUtf8(variable);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return QStringLiteral("unix:") + QString::fromUtf8(runtime) + QStringLiteral("/pulse/native");
}

OSStatus statusForPulseError(int error)
{
    switch (error) {
    case PA_OK:
        return noErr;
    case PA_ERR_NOENTITY:
        return kAudioHardwareBadObjectError;
    case PA_ERR_CONNECTIONTERMINATED:
        return kAudioHardwareNotRunningError;
    default:
        return kAudioHardwareUnspecifiedError;
    }
}

} // namespace

std::shared_ptr<AudioHardwareBackend> createPulseAudioBackend()
{
    auto backend = std::make_shared<PulseAudioServerBackend>();
    backend->waitForFirstAttempt(firstListingTimeout);
    return backend;
}

PulseAudioServerBackend::PulseAudioServerBackend()
    : loop_(std::make_unique<PulseThreadedLoop>()),
      mirror_(loop_->api(),
              {.listed = [this] { serverListed(); },
               .changed = [this] { serverChanged(); },
               .moduleLoaded = [this](const std::string& name) { moduleLoaded(name); }}),
      published_(unreachableSnapshot())
{
    std::lock_guard lock(*loop_);
    health_ = std::make_unique<PulseServerHealth>(loop_->api(), [this](std::function<void(bool)> done) {
        // This one also brings the server's defaults up to date.
        return mirror_.refreshServerInfo([this, done = std::move(done)](bool ok) { done(ok || serverAnswered()); });
    });
    holdExpiry_ = std::make_unique<PulseTimer>(loop_->api(), [this] { publish(false); });
    for (bool input : {false, true})
        writeDeadlines_[input] = std::make_unique<PulseTimer>(loop_->api(), [this, input] { writeTimedOut(input); });
    connection_ = std::make_unique<PulseConnection>(
        loop_->api(),
        PulseConnection::Handlers{.ready = [this](pa_context* context) { serverReady(context); },
                                  .lost = [this] { serverLost(); },
                                  .listingFailed =
                                      [this](pa_context* context, const ReconnectBackoff& backoff,
                                             std::chrono::milliseconds nextAttempt) {
                                          serverListingFailed(context, backoff, nextAttempt);
                                      },
                                  .unreachable = [this](pa_context* context) { serverUnreachable(context); }},
        reconnectDelay);
    connection_->start();
}

PulseAudioServerBackend::~PulseAudioServerBackend()
{
    {
        std::lock_guard lock(*loop_);
        health_.reset();
        for (bool input : {false, true}) {
            awaited_[input].request.reset();
            writeDeadlines_[input].reset();
        }
        mirror_.detach();
        holdExpiry_.reset();
        connection_.reset();
    }
    loop_.reset();
}

bool PulseAudioServerBackend::waitForFirstAttempt(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(firstAttemptMutex_);
    return firstAttemptDone_.wait_for(lock, timeout, [this] { return firstAttemptSettled_; });
}

long long PulseAudioServerBackend::connectionAttempts() const
{
    std::lock_guard lock(*loop_);
    return connection_ ? connection_->attempts() : 0;
}

void PulseAudioServerBackend::firstAttemptSettled()
{
    {
        std::lock_guard lock(firstAttemptMutex_);
        if (firstAttemptSettled_) return;
        firstAttemptSettled_ = true;
    }
    firstAttemptDone_.notify_all();
}

std::shared_ptr<const HardwareSnapshot> PulseAudioServerBackend::snapshot() const
{
    // Only the reference is taken under the lock: a published snapshot is never changed, and
    // whichever thread drops the last reference to it frees it.
    std::lock_guard lock(*loop_);
    return published_;
}

void PulseAudioServerBackend::serverUnreachable(pa_context* context)
{
    // Said once: a server that is not there is tried again every reconnectDelay, silently.
    if (!connectedBefore_ && !unreachableLogged_) {
        unreachableLogged_ = true;
        logOnMainThread(QStringLiteral("[AUDIO] - cannot reach the audio server at ") + serverLocation(context) +
                        QStringLiteral("; waiting for it"));
    }
    firstAttemptSettled();
}

void PulseAudioServerBackend::serverReady(pa_context* context)
{
    context_ = context;
    health_->reset();
    unapplied_.reset();
    mirror_.attach(context);
}

void PulseAudioServerBackend::serverListed()
{
    if (connectedBefore_)
        logOnMainThread(QStringLiteral("[AUDIO] - audio server is back"));
    else
        logOnMainThread(QStringLiteral("[AUDIO] - audio server reached at ") + serverLocation(context_));
    connectedBefore_ = true;
    connection_->listed();
    publish(true);
    firstAttemptSettled();
}

void PulseAudioServerBackend::serverChanged()
{
    health_->heard(); // what changed came from the server
    publish(false);
}

void PulseAudioServerBackend::serverLost()
{
    logOnMainThread(QStringLiteral("[AUDIO] - audio server is gone; waiting for it to come back"));
    // The device list cannot be read from now on, which is news once; then silence until the
    // server is back, whose listing announces everything at once.
    dropServerState(true);
}

void PulseAudioServerBackend::serverListingFailed(pa_context* context, const ReconnectBackoff& backoff,
                                                  std::chrono::milliseconds nextAttempt)
{
    // Nothing was published from this connection, so the listeners have nothing new to hear;
    // the failure itself is said at the first attempts and then ever more rarely.
    dropServerState(false);
    if (backoff.isWorthReporting()) {
        const long long failures = backoff.failuresInARow();
        logOnMainThread(QStringLiteral("[AUDIO] - the audio server ended the connection before listing its devices (") +
                        QString::fromUtf8(pa_strerror(pa_context_errno(context))) + QStringLiteral("), ") +
                        QString::number(failures) + (failures == 1 ? QStringLiteral(" time") : QStringLiteral(" times in a row")) +
                        QStringLiteral("; next try in ") + QString::number(double(nextAttempt.count()) / 1000.0, 'g', 3) +
                        QStringLiteral(" s"));
    }
    firstAttemptSettled();
}

void PulseAudioServerBackend::dropServerState(bool announce)
{
    health_->reset();
    mirror_.detach();
    context_ = nullptr;
    published_ = unreachableSnapshot();
    announced_ = {};
    hold_.clear();
    holdExpiry_->cancel();
    if (announce) notify(kAudioHardwarePropertyDevices);
    for (bool input : {false, true}) {
        settle(input, kAudioHardwareNotRunningError);
        awaited_[input].request.reset();
    }
}

void PulseAudioServerBackend::moduleLoaded(const std::string& name)
{
    if (name != "module-switch-on-connect" || competingModuleLogged_) return;
    competingModuleLogged_ = true;
    logOnMainThread(QStringLiteral("⚠️ [AUDIO] - module-switch-on-connect is loaded: it also makes new devices the "
                                   "default and competes with Tavimor for it"));
}

void PulseAudioServerBackend::publish(bool announceEverything)
{
    const PulseServerState& state = mirror_.state();
    published_ = std::make_shared<const HardwareSnapshot>(hold_.apply(
        makeHardwareSnapshot(state, ids_), *published_, DeviceHold::Clock::now(), profileSwitchGrace,
        [&state](const std::string& uid, bool input) { return state.expectsEndpoint(uid, input); }));
    if (const auto expiry = hold_.nextExpiry(profileSwitchGrace))
        holdExpiry_->armAt(*expiry);
    else
        holdExpiry_->cancel();
    HardwareSnapshot announcing = withPendingDefaultsKept(*published_, mirror_.state(), announced_);
    const auto changed =
        announceEverything
            ? std::vector<AudioObjectPropertySelector>{kAudioHardwarePropertyDevices,
                                                       kAudioHardwarePropertyDefaultInputDevice,
                                                       kAudioHardwarePropertyDefaultOutputDevice}
            : changedProperties(announced_, announcing);
    announced_ = std::move(announcing);
    if (!changed.empty()) unapplied_.reset();
    for (AudioObjectPropertySelector selector : changed) notify(selector);
    settleAppliedDefaults();
}

OSStatus PulseAudioServerBackend::writeDefaultDevice(bool input, AudioObjectID device, std::uint32_t write)
{
    std::lock_guard lock(*loop_);
    if (const OSStatus known = knownWriteFailure(input, device); known != noErr) return known;
    const DeviceSnapshot* target = published_->device(device);
    if (!target) return kAudioHardwareBadObjectError;
    const auto endpoint = mirror_.state().defaultEndpointFor(input, target->uid);
    if (!endpoint) return kAudioHardwareBadObjectError;

    AwaitedDefault& awaited = awaited_[input];
    awaited = {}; // cancels a request of an earlier write of this direction
    writeDeadlines_[input]->cancel();
    auto answered = [this, input](int success) {
        // Also the late answer of a write already settled as unanswered.
        if (success || serverAnswered()) health_->heard();
        AwaitedDefault& awaited = awaited_[input];
        if (!awaited.pending) return;
        if (!success) {
            settle(input, statusForPulseError(pa_context_errno(context_)));
            return;
        }
        awaited.answered = true;
        settleAppliedDefaults(); // the announcement may have come first
    };
    auto issue = [&](auto callback, void* data) {
        return input ? pa_context_set_default_source(context_, endpoint->c_str(), callback, data)
                     : pa_context_set_default_sink(context_, endpoint->c_str(), callback, data);
    };
    awaited.request = PulseRequest<int>::send(issue, answered);
    if (!awaited.request.valid()) return kAudioHardwareNotRunningError;
    awaited.device = device;
    awaited.write = write;
    awaited.endpoint = *endpoint;
    awaited.deviceChangesAtSend = mirror_.deviceChanges();
    awaited.pending = true;
    writeDeadlines_[input]->armAt(std::chrono::steady_clock::now() + writeTimeout);
    return writeAwaitsServer;
}

OSStatus PulseAudioServerBackend::knownWriteFailure(bool input, AudioObjectID device) const
{
    if (!context_ || !mirror_.listed() || !health_->responsive()) return kAudioHardwareNotRunningError;
    // A device replugged within its hold leaves the snapshot as it was, so the mirror's count
    // tells that the server's devices changed.
    if (unapplied_ && unapplied_->input == input && unapplied_->device == device &&
        unapplied_->deviceChanges == mirror_.deviceChanges())
        return kAudioHardwareWriteNotAppliedError;
    return noErr;
}

void PulseAudioServerBackend::writeTimedOut(bool input)
{
    const AwaitedDefault& write = awaited_[input];
    if (!write.pending) return;
    if (write.answered) {
        // Devices that changed meanwhile may have had another program take it back.
        if (mirror_.deviceChanges() == write.deviceChangesAtSend)
            unapplied_ = UnappliedWrite{input, write.device, write.deviceChangesAtSend};
        // Taken, so not refused: a session manager that stalls may still apply it.
        settle(input, kAudioHardwareWriteNotAppliedError);
        return;
    }
    health_->unanswered();
    settle(input, kAudioHardwareNotRunningError);
}

void PulseAudioServerBackend::settleAppliedDefaults()
{
    for (bool input : {false, true}) {
        const AwaitedDefault& write = awaited_[input];
        if (!write.pending) continue;
        const AudioObjectID now = input ? published_->defaultInput : published_->defaultOutput;
        if (now == write.device) {
            settle(input, noErr);
            continue;
        }
        // Its sink (source) is gone from the server, though the device may still be held: the
        // write can no longer take, and waiting out its bound would only hold the next one back.
        if (!mirror_.state().endpointNamed(input, write.endpoint)) settle(input, kAudioHardwareBadObjectError);
    }
}

void PulseAudioServerBackend::settle(bool input, OSStatus status)
{
    AwaitedDefault& write = awaited_[input];
    if (!write.pending) return;
    write.pending = false;
    writeDeadlines_[input]->cancel();
    settleDefaultWrite(input, write.write, status);
}

bool PulseAudioServerBackend::serverAnswered() const
{
    return context_ && pa_context_errno(context_) != PA_ERR_TIMEOUT;
}

} // namespace audio
