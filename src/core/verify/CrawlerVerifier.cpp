#include "core/verify/CrawlerVerifier.h"

#include "core/crawlers/IpRanges.h"
#include "core/verify/CrawlerDomains.h"

#include <QDnsLookup>

namespace {

// QDnsLookup runs at most five lookups at a time (Qt's own thread pool); one queued behind them
// has not started yet, so its time limit starts when it moves into the first five.
constexpr int ResolverThreads = 5;
// How often the time limits are checked.
constexpr int TickMs = 50;
// Least time between two progress signals.
constexpr qint64 ProgressEveryMs = 100;
// Most IPs taken up in one event.
constexpr int TasksPerSlice = 256;

// A lookup's key in the cache: the record type, then the name in lower case (DNS names compare
// case-insensitively).
QString keyOf(char16_t type, QStringView name)
{
    QString key;
    key.reserve(name.size() + 2);
    key += QChar(type);
    key += u':';
    for (QChar c : name)
        key += (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + (u'a' - u'A')) : c;
    return key;
}

constexpr char16_t PtrType = u'P';
constexpr char16_t AType = u'A';
constexpr char16_t AaaaType = u'Q';
// An A lookup of the probe: its own key, so that it is always asked and never cached.
constexpr char16_t ProbeType = u'p';

QDnsLookup::Type lookupType(const QString &key)
{
    switch (key.front().unicode()) {
    case PtrType: return QDnsLookup::PTR;
    case AType:
    case ProbeType: return QDnsLookup::A;
    default: return QDnsLookup::AAAA;
    }
}

bool isProbe(const QString &key)
{
    return key.front() == ProbeType;
}

} // namespace

const QStringList &publicProbeNames()
{
    static const QStringList names { QStringLiteral("baidu.com"), QStringLiteral("google.com"),
                                     QStringLiteral("bing.com") };
    return names;
}

CrawlerVerifier::CrawlerVerifier(QObject *parent)
    : QObject(parent)
{
    m_tick.setInterval(TickMs);
    connect(&m_tick, &QTimer::timeout, this, &CrawlerVerifier::onTick);
}

CrawlerVerifier::~CrawlerVerifier()
{
    dropFlights();
}

void CrawlerVerifier::setNameserver(const QHostAddress &nameserver)
{
    m_nameserver = nameserver;
    m_cache.clear();
}

void CrawlerVerifier::start(const QList<VerifyCrawler> &crawlers)
{
    reset();
    m_running = true;
    const quint64 generation = m_generation;
    m_result = {};
    m_clock.start();
    m_lastProgressMs = -1;

    m_result.crawlers.reserve(crawlers.size());
    bool dnsNeeded = false;
    for (int c = 0; c < crawlers.size(); ++c) {
        const VerifyCrawler &crawler = crawlers[c];
        CrawlerVerdicts verdicts;
        verdicts.name = crawler.name;
        verdicts.domains = crawler.domains;
        verdicts.hasRanges = crawler.ranges != nullptr;
        m_ranges.push_back(crawler.ranges);
        verdicts.ips.reserve(crawler.ips.size());
        for (const VerifyIp &ip : crawler.ips)
            verdicts.ips.append(IpVerdict { ip.ip, ip.records, Verdict::Unverified, UnverifiedCause::None, {} });
        m_result.crawlers.append(verdicts);
        for (int i = 0; i < crawler.ips.size(); ++i) {
            m_tasks.push_back(Task { c, i, std::nullopt, Stage::Reverse, 0, false });
            m_throughProxy.push_back(crawler.ips[i].throughProxy);
        }
        dnsNeeded = dnsNeeded || (!crawler.domains.isEmpty() && !crawler.ips.isEmpty());
    }
    // The probe goes out first, beside the IPs' lookups: it costs no round trip of its own.
    if (dnsNeeded)
        startProbe();

    // Lookups start from the event loop, so that every signal comes after start() has returned.
    m_continuing = true;
    QTimer::singleShot(0, this, [this, generation] { continueRun(generation); });
}

void CrawlerVerifier::continueRun(quint64 generation)
{
    if (generation != m_generation || !m_running)
        return;
    m_continuing = false;
    pump();
    finishIfDecided();
}

void CrawlerVerifier::beginTask(qsizetype t)
{
    if (decideByRanges(t))
        return;
    Task &task = m_tasks[size_t(t)];
    const CrawlerVerdicts &crawler = m_result.crawlers[task.crawler];
    if (crawler.domains.isEmpty()) {
        decide(t, Verdict::Unverified, UnverifiedCause::NoDomains);
        return;
    }
    task.address = lookupAddress(crawler.ips[task.index].ip);
    if (task.address->isNull()) {
        decide(t, Verdict::Unverified, UnverifiedCause::NotAnAddress);
        return;
    }
    request(t, keyOf(PtrType, reverseLookupName(*task.address)));
}

void CrawlerVerifier::finishIfDecided()
{
    if (!m_running)
        return;
    // A blind resolver decides nothing more: the IPs still open would only wait for their answers.
    // Until some lookup has an answer, though, it may be no server at all, which the run says.
    if (m_probe == Probe::Blind && m_answeredLookups > 0) {
        finishRun(false);
        return;
    }
    if (m_decided != qint64(m_tasks.size()) || m_probe == Probe::Asking)
        return;
    // A resolver that goes blind during the run makes every IP fail: ask once more before the
    // verdicts stand.
    if (m_probe == Probe::Sees && !m_reprobed && noIpCameOutGenuine()) {
        m_reprobed = true;
        startProbe();
        pump();
        return;
    }
    finishRun(false);
}

void CrawlerVerifier::startProbe()
{
    m_probe = Probe::Asking;
    for (const QString &name : publicProbeNames()) {
        m_queue.push_back(keyOf(ProbeType, name));
        ++m_probesOut;
    }
}

void CrawlerVerifier::onProbeAnswer(const Answer &answer)
{
    --m_probesOut;
    if (m_probe != Probe::Asking)
        return;
    // "No such name", a failure, a timeout or an empty answer for a name that must exist.
    if (answer.answered && !answer.addresses.isEmpty()) {
        m_probe = Probe::Sees;
        // The other names are not needed; their late answers must not count for a probe asked
        // again at the end.
        dropProbeLookups();
    } else if (m_probesOut == 0) {
        m_probe = Probe::Blind;
    }
}

void CrawlerVerifier::dropProbeLookups()
{
    for (auto f = m_flights.begin(); f != m_flights.end();) {
        if (isProbe(f->key)) {
            f->lookup->disconnect(this);
            f->lookup->deleteLater();
            f = m_flights.erase(f);
        } else {
            ++f;
        }
    }
    std::erase_if(m_queue, [](const QString &key) { return isProbe(key); });
    m_probesOut = 0;
}

bool CrawlerVerifier::noIpCameOutGenuine() const
{
    bool failed = false;
    for (const Task &task : m_tasks) {
        const IpVerdict &ip = m_result.crawlers[task.crawler].ips[task.index];
        if (ip.verdict == Verdict::Genuine)
            return false;
        failed = failed || ip.verdict == Verdict::Impostor || ip.cause == UnverifiedCause::NoAnswer;
    }
    return failed;
}

void CrawlerVerifier::cancel()
{
    if (m_running)
        finishRun(true);
}

void CrawlerVerifier::reset()
{
    dropFlights();
    m_running = false;
    ++m_generation;
    m_tick.stop();
    m_tasks.clear();
    m_throughProxy.clear();
    m_ranges.clear();
    m_nextTask = 0;
    m_continuing = false;
    m_decided = 0;
    m_answeredLookups = 0;
    m_unansweredLookups = 0;
    m_probe = Probe::Unneeded;
    m_probesOut = 0;
    m_reprobed = false;
    m_result = {};
}

void CrawlerVerifier::request(qsizetype task, const QString &key)
{
    const auto cached = m_cache.constFind(key);
    if (cached != m_cache.constEnd()) {
        advance(task, key, *cached);
        return;
    }
    auto waiting = m_waiting.find(key);
    if (waiting != m_waiting.end()) {
        waiting->append(task);
        return;
    }
    m_waiting.insert(key, { task });
    m_queue.push_back(key);
}

void CrawlerVerifier::pump()
{
    // IPs are taken up only as lookups free up, and a few hundred at a time at most, so that no
    // single event takes long even when the session's answers decide every IP at once.
    int begun = 0;
    while (m_running) {
        while (!m_queue.empty() && qsizetype(m_flights.size()) < m_maxInFlight) {
            const QString key = std::move(m_queue.front());
            m_queue.pop_front();
            auto *lookup = new QDnsLookup(lookupType(key), key.mid(2), this);
            if (!m_nameserver.isNull())
                lookup->setNameserver(m_nameserver);
            connect(lookup, &QDnsLookup::finished, this, [this, lookup] { onLookupFinished(lookup); });
            m_flights.push_back(Flight { lookup, key, -1 });
            if (!isProbe(key))
                ++m_result.lookups;
            lookup->lookup();
        }
        if (qsizetype(m_flights.size()) >= m_maxInFlight || m_nextTask >= qsizetype(m_tasks.size()))
            break;
        if (begun == TasksPerSlice) {
            if (!m_continuing) {
                m_continuing = true;
                const quint64 generation = m_generation;
                QTimer::singleShot(0, this, [this, generation] { continueRun(generation); });
            }
            break;
        }
        beginTask(m_nextTask++);
        ++begun;
    }
    const qint64 now = m_clock.elapsed();
    for (size_t i = 0; i < m_flights.size() && i < size_t(ResolverThreads); ++i) {
        if (m_flights[i].startedMs < 0)
            m_flights[i].startedMs = now;
    }
    if (m_flights.empty())
        m_tick.stop();
    else if (!m_tick.isActive() && m_running)
        m_tick.start();
}

void CrawlerVerifier::onLookupFinished(QDnsLookup *lookup)
{
    lookup->disconnect(this);
    lookup->deleteLater();
    const auto flight = std::find_if(m_flights.begin(), m_flights.end(),
                                     [lookup](const Flight &f) { return f.lookup == lookup; });
    if (!m_running || flight == m_flights.end())
        return;
    const QString key = flight->key;
    m_flights.erase(flight);

    Answer answer;
    switch (lookup->error()) {
    case QDnsLookup::NoError:
        answer.answered = true;
        if (lookupType(key) == QDnsLookup::PTR) {
            const QList<QDnsDomainNameRecord> records = lookup->pointerRecords();
            for (qsizetype i = 0; i < records.size() && answer.names.size() < MaxPtrNames; ++i)
                answer.names.append(records[i].value().left(MaxHostNameChars + 1));
        } else {
            const QList<QDnsHostAddressRecord> records = lookup->hostAddressRecords();
            answer.addresses.reserve(records.size());
            for (const QDnsHostAddressRecord &record : records)
                answer.addresses.append(record.value());
        }
        break;
    case QDnsLookup::NotFoundError: // the server answered: there is no such name
        answer.answered = true;
        break;
    default:
        break;
    }
    if (answer.answered) {
        ++m_answeredLookups;
        if (!isProbe(key))
            m_cache.insert(key, answer);
    } else {
        ++m_unansweredLookups;
    }
    deliver(key, answer);
    pump();
    finishIfDecided();
}

void CrawlerVerifier::onTick()
{
    if (!m_running)
        return;
    const qint64 now = m_clock.elapsed();
    QStringList expired;
    for (auto f = m_flights.begin(); f != m_flights.end();) {
        if (f->startedMs >= 0 && now - f->startedMs >= m_timeoutMs) {
            expired.append(f->key);
            f->lookup->disconnect(this);
            f->lookup->deleteLater();
            f = m_flights.erase(f);
        } else {
            ++f;
        }
    }
    if (expired.isEmpty())
        return;
    m_unansweredLookups += expired.size();
    if (m_answeredLookups == 0) {
        // Nothing has answered since the run began, so no server is there: every IP still open
        // would wait its own time limit for nothing.
        finishRun(false);
        return;
    }
    for (const QString &key : std::as_const(expired))
        deliver(key, Answer {});
    pump();
    finishIfDecided();
}

void CrawlerVerifier::deliver(const QString &key, const Answer &answer)
{
    if (isProbe(key)) {
        onProbeAnswer(answer);
        return;
    }
    const QList<qsizetype> tasks = m_waiting.take(key);
    for (qsizetype task : tasks) {
        if (!m_running)
            return;
        advance(task, key, answer);
    }
}

void CrawlerVerifier::advance(qsizetype t, const QString &key, const Answer &answer)
{
    Task &task = m_tasks[size_t(t)];
    if (task.stage == Stage::Done)
        return;
    if (task.stage == Stage::Reverse) {
        IpVerdict &verdict = m_result.crawlers[task.crawler].ips[task.index];
        verdict.names = answer.names;
        if (!answer.answered) {
            decide(t, Verdict::Unverified, UnverifiedCause::NoAnswer);
            return;
        }
        const QStringList &domains = m_result.crawlers[task.crawler].domains;
        const char16_t type = task.address->protocol() == QAbstractSocket::IPv4Protocol ? AType : AaaaType;
        QStringList keys;
        for (const QString &name : answer.names) {
            if (keys.size() == MaxForwardNames)
                break;
            if (nameInDomains(name, domains)) {
                const QString forward = keyOf(type, name.endsWith(u'.') ? QStringView(name).chopped(1) : QStringView(name));
                if (!keys.contains(forward))
                    keys.append(forward);
            }
        }
        if (keys.isEmpty()) {
            // Stands only if the probe shows that the resolver sees public names (finishRun).
            decide(t, Verdict::Impostor, UnverifiedCause::None);
            return;
        }
        task.stage = Stage::Forward;
        task.forwardPending = int(keys.size());
        for (const QString &forward : std::as_const(keys)) {
            request(t, forward);
            if (m_tasks[size_t(t)].stage == Stage::Done || !m_running)
                return;
        }
        return;
    }
    Q_UNUSED(key);
    if (answer.answered) {
        for (const QHostAddress &address : answer.addresses) {
            if (address.isEqual(*task.address, QHostAddress::TolerantConversion)) {
                decide(t, Verdict::Genuine, UnverifiedCause::None);
                return;
            }
        }
    } else {
        task.forwardUnanswered = true;
    }
    if (--task.forwardPending == 0) {
        if (task.forwardUnanswered)
            decide(t, Verdict::Unverified, UnverifiedCause::NoAnswer);
        else
            decide(t, Verdict::Impostor, UnverifiedCause::None);
    }
}

bool CrawlerVerifier::decideByRanges(qsizetype t)
{
    const Task &task = m_tasks[size_t(t)];
    // A proxy's address says nothing of the crawler behind it: neither DNS nor ranges may judge it.
    if (m_throughProxy[size_t(t)]) {
        decide(t, Verdict::Unverified, UnverifiedCause::ThroughProxy);
        return true;
    }
    const std::shared_ptr<const IpRanges> &ranges = m_ranges[size_t(task.crawler)];
    if (!ranges)
        return false;
    const CrawlerVerdicts &crawler = m_result.crawlers[task.crawler];
    const QHostAddress address = lookupAddress(crawler.ips[task.index].ip);
    if (address.isNull()) {
        decide(t, Verdict::Unverified, UnverifiedCause::NotAnAddress);
        return true;
    }
    if (ranges->contains(address)) {
        decide(t, Verdict::Genuine, UnverifiedCause::None, VerifyMethod::Ranges);
        return true;
    }
    // Outside every published range: an impostor, unless DNS shows it genuine where it can.
    if (crawler.domains.isEmpty()) {
        decide(t, Verdict::Impostor, UnverifiedCause::None, VerifyMethod::Ranges);
        return true;
    }
    return false;
}

void CrawlerVerifier::decide(qsizetype t, Verdict verdict, UnverifiedCause cause, VerifyMethod method)
{
    Task &task = m_tasks[size_t(t)];
    // DNS did not settle an IP that lies outside its crawler's ranges (those inside are decided
    // before any lookup): the ranges decide it.
    if (verdict == Verdict::Unverified && m_ranges[size_t(task.crawler)]
        && (cause == UnverifiedCause::NoAnswer || cause == UnverifiedCause::Cancelled
            || cause == UnverifiedCause::DnsBlind)
        && !lookupAddress(m_result.crawlers[task.crawler].ips[task.index].ip).isNull()) {
        verdict = Verdict::Impostor;
        cause = UnverifiedCause::None;
        method = VerifyMethod::Ranges;
    }
    task.stage = Stage::Done;
    CrawlerVerdicts &crawler = m_result.crawlers[task.crawler];
    IpVerdict &ip = crawler.ips[task.index];
    ip.verdict = verdict;
    ip.cause = cause;
    ip.method = verdict == Verdict::Unverified ? VerifyMethod::None : method;
    ++m_decided;
    emitProgress(false);
}

void CrawlerVerifier::finishRun(bool cancelled)
{
    const bool noServerAnswered = m_answeredLookups == 0 && m_unansweredLookups > 0;
    // A resolver that no server stands behind is said so; one that answers without seeing the
    // public names is blind.
    const bool blind = m_probe == Probe::Blind && !noServerAnswered;
    const UnverifiedCause failed = blind ? UnverifiedCause::DnsBlind : UnverifiedCause::NoAnswer;
    for (qsizetype t = 0; t < qsizetype(m_tasks.size()); ++t) {
        const Task &task = m_tasks[size_t(t)];
        CrawlerVerdicts &crawler = m_result.crawlers[task.crawler];
        IpVerdict &ip = crawler.ips[task.index];
        if (task.stage != Stage::Done) {
            // An IP not taken up yet keeps the cause that needs no lookup, and its ranges still
            // decide it.
            if (t < m_nextTask || !decideByRanges(t)) {
                UnverifiedCause cause = cancelled ? UnverifiedCause::Cancelled : failed;
                if (crawler.domains.isEmpty())
                    cause = UnverifiedCause::NoDomains;
                else if (t >= m_nextTask && lookupAddress(ip.ip).isNull())
                    cause = UnverifiedCause::NotAnAddress;
                decide(t, Verdict::Unverified, cause);
            }
        } else if (ip.verdict == Verdict::Impostor && ip.method == VerifyMethod::Dns && m_probe != Probe::Sees) {
            // DNS cannot tell an impostor here; an IP outside its crawler's ranges still is one.
            if (m_ranges[size_t(task.crawler)]) {
                ip.method = VerifyMethod::Ranges;
            } else {
                ip.verdict = Verdict::Unverified;
                ip.cause = blind ? UnverifiedCause::DnsBlind : UnverifiedCause::Cancelled;
                ip.method = VerifyMethod::None;
            }
        } else if (ip.cause == UnverifiedCause::NoAnswer) {
            ip.cause = failed;
        }
        crawler.counts.records[size_t(ip.verdict)] += ip.records;
        crawler.counts.ips[size_t(ip.verdict)] += 1;
    }
    if (blind)
        m_cache.clear();
    dropFlights();
    m_tick.stop();
    m_running = false;
    ++m_generation;
    m_result.cancelled = cancelled;
    m_result.noServerAnswered = noServerAnswered;
    m_result.dnsBlind = blind;
    emitProgress(true);
    const VerificationResult result = std::move(m_result);
    m_result = {};
    m_tasks.clear();
    Q_EMIT finished(result);
}

void CrawlerVerifier::dropFlights()
{
    for (Flight &flight : m_flights) {
        flight.lookup->disconnect(this);
        flight.lookup->deleteLater();
    }
    m_flights.clear();
    m_queue.clear();
    m_waiting.clear();
}

void CrawlerVerifier::emitProgress(bool force)
{
    const qint64 now = m_clock.elapsed();
    if (!force && m_lastProgressMs >= 0 && now - m_lastProgressMs < ProgressEveryMs)
        return;
    m_lastProgressMs = now;
    Q_EMIT progress(m_decided, qint64(m_tasks.size()));
}
