#include "scrobbling.h"

#include "core/lang_text.h"
#include "core/language_keys.h"
#include "core/settings.h"
#include "vornaudio/tags.h"

#include <QAction>
#include <QInputDialog>
#include <QLineEdit>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <limits>

// The client identifier the Audioscrobbler servers know the player by; a build value.
#ifndef VORN_SCROBBLER_CLIENT_ID
#define VORN_SCROBBLER_CLIENT_ID "vrn"
#endif

namespace vorn {

namespace {


    QString utf8(const std::string& s)
    {
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    }

    // A server written empty by hand is the default one.
    QString serverSetting(const SettingsReader& settings, const StringSetting& key)
    {
        const QString server = settings.read(key).trimmed();
        return server.isEmpty() ? key.defaultText() : server;
    }

} // namespace

Scrobbling::AskText inputBoxOn(QWidget* parent)
{
    return [parent](const QString& title, const QString& prompt, bool masked,
               const QString& text) -> std::optional<QString> {
        bool ok = false;
        const QString answer = QInputDialog::getText(
            parent, title, prompt, masked ? QLineEdit::Password : QLineEdit::Normal, text, &ok);
        if (!ok)
            return std::nullopt;
        return answer;
    };
}

Scrobbling::Scrobbling(
    ScrobblingControls controls, AskText askText, ErrorReporter reportError, QObject* parent)
    : QObject(parent)
    , controls_(controls)
    , timer_(controls.counterTimer)
    , askText_(std::move(askText))
    , reportError_(std::move(reportError))
{
    if (timer_) {
        timer_->stop();
        connect(timer_, &QTimer::timeout, this, &Scrobbling::tick);
    }
}

Scrobbling::~Scrobbling() = default;

void Scrobbling::startHandshake()
{
    if (controls_.lastFmItem && controls_.lastFmItem->isChecked())
        startLastFm();
    if (controls_.listenBrainzItem && controls_.listenBrainzItem->isChecked())
        startListenBrainz();
}

void Scrobbling::setEnabled(bool on)
{
    const bool result = lastFmClicked(on);
    if (controls_.lastFmItem)
        controls_.lastFmItem->setChecked(result);
}

void Scrobbling::setListenBrainzEnabled(bool on)
{
    const bool result = listenBrainzClicked(on);
    if (controls_.listenBrainzItem)
        controls_.listenBrainzItem->setChecked(result);
}

HttpOptions Scrobbling::httpOptions() const
{
    HttpOptions options;
    // The proxy of the Proxy item, and the network time-out the engine's streams use.
    if (controls_.proxyItem && controls_.proxyItem->isChecked())
        options.proxy = readSetting(setting::proxy);
    const int timeout = vornaudio::option(vornaudio::Option::NetTimeoutMs);
    if (timeout > 0)
        options.timeoutMs = timeout;
    return options;
}

void Scrobbling::startLastFm()
{
    const bool wasCounting = lastFm_ || listenBrainz_;
    stopLastFm();
    const SettingsReader settings;
    scrobble::AudioscrobblerProtocol::Account account;
    account.server = serverSetting(settings, setting::lastFmServer);
    account.user = settings.read(setting::lastFmUser);
    account.passwordDigest = settings.read(setting::lastFmPassword);
    account.client = { QStringLiteral(VORN_SCROBBLER_CLIENT_ID), QStringLiteral("0.1") };
    lastFm_ = std::make_unique<scrobble::ScrobbleService>(appDir() + QStringLiteral("LastFM.Queue"),
        std::make_unique<scrobble::AudioscrobblerProtocol>(account), httpOptions(),
        [this](const scrobble::SignInOutcome& outcome) {
            // network thread: the answer is handled on the main thread
            QMetaObject::invokeMethod(
                this, [this, outcome] { onSignIn(true, outcome); }, Qt::QueuedConnection);
        });
    lastFm_->start();
    joinCurrentTrack(*lastFm_, wasCounting);
    updateTimer();
}

void Scrobbling::startListenBrainz()
{
    const bool wasCounting = lastFm_ || listenBrainz_;
    stopListenBrainz();
    const SettingsReader settings;
    scrobble::ListenBrainzProtocol::Account account;
    account.server = serverSetting(settings, setting::listenBrainzServer);
    account.token = settings.read(setting::listenBrainzToken);
    account.client = { QStringLiteral("Vorn Player"), QStringLiteral("1.30") };
    listenBrainz_ = std::make_unique<scrobble::ScrobbleService>(
        appDir() + QStringLiteral("ListenBrainz.Queue"),
        std::make_unique<scrobble::ListenBrainzProtocol>(account), httpOptions(),
        [this](const scrobble::SignInOutcome& outcome) {
            // network thread: the answer is handled on the main thread
            QMetaObject::invokeMethod(
                this, [this, outcome] { onSignIn(false, outcome); }, Qt::QueuedConnection);
        });
    listenBrainz_->start();
    joinCurrentTrack(*listenBrainz_, wasCounting);
    updateTimer();
}

void Scrobbling::joinCurrentTrack(scrobble::ScrobbleService& service, bool wasCounting)
{
    if (!current_)
        return;
    // Switched on during a track: the track counts with the time it has played, as if the
    // count had run from its start (while another service counts, that count goes on).
    if (!wasCounting)
        counter_.elapsed = std::max(counter_.elapsed, playedSeconds());
    service.nowPlaying(*current_);
    reportQualifiedPlay(); // the track counted already for the other service
}

int Scrobbling::playedSeconds() const
{
    const qint64 ms = playedMs_ + (playing_.isValid() ? playing_.elapsed() : 0);
    return static_cast<int>(std::min<qint64>(ms / 1000, std::numeric_limits<int>::max()));
}

// The last service went off: the count of the current track starts again from now.
void Scrobbling::restartCount()
{
    counter_.reset();
    playedMs_ = 0;
    if (playing_.isValid())
        playing_.start();
}

void Scrobbling::stopLastFm()
{
    lastFm_.reset();
    updateTimer();
}

void Scrobbling::stopListenBrainz()
{
    listenBrainz_.reset();
    updateTimer();
}

void Scrobbling::onSignIn(bool lastFm, const scrobble::SignInOutcome& outcome)
{
    using Kind = scrobble::SignInOutcome::Kind;
    if (outcome.kind == Kind::SignedIn)
        return;
    if (lastFm ? !lastFm_ : !listenBrainz_)
        return; // switched off meanwhile
    QString text;
    switch (outcome.kind) {
    case Kind::Refused:
        text = lastFm ? outcome.text : langText(lang::listenBrainzTokenRefused);
        break;
    case Kind::NotUnderstood:
        text = langText(lang::scrobbleAnswerNotUnderstood);
        break;
    case Kind::Failed:
    case Kind::SignedIn:
        text = outcome.text;
        break;
    }
    // Unchecked for this run only: the setting stays on, the next start signs in again.
    if (lastFm) {
        stopLastFm();
        if (controls_.lastFmItem)
            controls_.lastFmItem->setChecked(false);
    } else {
        stopListenBrainz();
        if (controls_.listenBrainzItem)
            controls_.listenBrainzItem->setChecked(false);
    }
    if (reportError_)
        reportError_(text);
}

template <typename Key, typename Value>
bool Scrobbling::write(const Key& key, const Value& value)
{
    try {
        writeSetting(key, value);
        return true;
    } catch (const SettingsWriteError& e) {
        if (reportError_)
            reportError_(e.message());
        return false;
    }
}

bool Scrobbling::lastFmClicked(bool checked)
{
    if (!checked) {
        write(setting::lastFm, false);
        stopLastFm();
        // The count is shared: it goes on while ListenBrainz still counts.
        if (!listenBrainz_)
            restartCount();
        return false;
    }
    const QString title = langText(lang::lastFmSettings);
    const std::optional<QString> user = askText_
        ? askText_(title, langText(lang::lastFmUsername), false,
              readSetting(setting::lastFmUser))
        : std::nullopt;
    if (!user || user->isEmpty())
        return false;
    const std::optional<QString> password
        = askText_(title, langText(lang::lastFmPassword), true, QString());
    if (!password || password->isEmpty())
        return false;
    if (!write(setting::lastFm, true) || !write(setting::lastFmUser, *user)
        || !write(setting::lastFmPassword, scrobble::passwordDigest(*password)))
        return false;
    startLastFm();
    return true;
}

bool Scrobbling::listenBrainzClicked(bool checked)
{
    if (!checked) {
        write(setting::listenBrainz, false);
        stopListenBrainz();
        if (!lastFm_)
            restartCount();
        return false;
    }
    const std::optional<QString> answer = askText_
        ? askText_(langText(lang::listenBrainzSettings), langText(lang::listenBrainzToken), true,
              QString())
        : std::nullopt;
    if (!answer)
        return false;
    // An empty answer keeps a token stored before.
    const QString token = answer->trimmed().isEmpty()
        ? readSetting(setting::listenBrainzToken)
        : answer->trimmed();
    if (token.isEmpty())
        return false;
    if (!write(setting::listenBrainz, true) || !write(setting::listenBrainzToken, token))
        return false;
    startListenBrainz();
    return true;
}

void Scrobbling::localTrackStarted(vornaudio::Handle channel, const vornaudio::TagFields& tags)
{
    counter_.reset();
    lastFmHasPlay_ = false;
    listenBrainzHasPlay_ = false;
    paused_ = false;
    playedMs_ = 0;
    playing_.start();
    // The length while the channel is there.
    const std::int64_t bytes = vornaudio::length(channel);
    const double seconds = bytes < 0 ? 0.0 : vornaudio::bytesToSeconds(channel, bytes);
    current_ = scrobble::captureTrack(utf8(tags.artist), utf8(tags.title), utf8(tags.album),
        utf8(tags.track), scrobble::utcNow(), seconds > 0 ? static_cast<std::int64_t>(seconds) : 0);
    if (lastFm_)
        lastFm_->nowPlaying(*current_);
    if (listenBrainz_)
        listenBrainz_->nowPlaying(*current_);
    updateTimer();
}

void Scrobbling::setPaused(bool paused)
{
    paused_ = paused;
    if (paused && playing_.isValid()) {
        playedMs_ += playing_.elapsed();
        playing_.invalidate();
    } else if (!paused && current_ && !playing_.isValid()) {
        playing_.start();
    }
    updateTimer();
}

void Scrobbling::trackLeft() { leaveTrack(false); }

void Scrobbling::trackEnded() { leaveTrack(true); }

void Scrobbling::leaveTrack(bool ended)
{
    const bool qualified = current_ && counter_.qualified;
    counter_.reset();
    lastFmHasPlay_ = false;
    listenBrainzHasPlay_ = false;
    current_.reset();
    paused_ = false;
    playedMs_ = 0;
    playing_.invalidate();
    updateTimer();
    if (qualified) {
        if (lastFm_)
            lastFm_->trackLeft();
        if (listenBrainz_)
            listenBrainz_->trackLeft();
    }
    // The end of a track sends what waits (a backlog left by a failure too), counted or not;
    // other ways of leaving send only a play that counted. Sent once the caller's work (the
    // next start) is done; the plays are on disk already.
    if ((qualified || ended) && (lastFm_ || listenBrainz_))
        QTimer::singleShot(0, this, [this] { submitAll(); });
}

void Scrobbling::submitAll()
{
    if (lastFm_)
        lastFm_->submit();
    if (listenBrainz_)
        listenBrainz_->submit();
}

bool Scrobbling::counting() const { return timer_ && timer_->isActive(); }

void Scrobbling::updateTimer()
{
    if (!timer_)
        return;
    const bool run = (lastFm_ || listenBrainz_) && current_ && !paused_;
    if (run && !timer_->isActive())
        timer_->start();
    else if (!run)
        timer_->stop();
}

void Scrobbling::tick()
{
    if (!current_)
        return;
    if (counter_.tick(current_->length))
        reportQualifiedPlay();
}

void Scrobbling::reportQualifiedPlay()
{
    if (!current_ || !counter_.qualified)
        return;
    // The play counts: on disk now, sent when the track is left. Each service hears of it once,
    // also when it was switched off and on again during the track.
    if (lastFm_ && !lastFmHasPlay_) {
        lastFm_->trackQualified(*current_);
        lastFmHasPlay_ = true;
    }
    if (listenBrainz_ && !listenBrainzHasPlay_) {
        listenBrainz_->trackQualified(*current_);
        listenBrainzHasPlay_ = true;
    }
}

} // namespace vorn
