#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class IpRanges;
class QDnsLookup;

// Whether a crawler's visits come from its search engine: each IP is looked up backwards (PTR),
// and each name found there that lies in the engine's domains is looked up forwards (A or AAAA);
// the IP is genuine when one of those forward answers holds it. DNS calls an IP an impostor only
// while the resolver is seen to resolve public names (publicProbeNames): a resolver that cannot
// see the public DNS says "no such name" to the genuine crawlers too.

// One IP of a crawler, with the number of the crawler's records that came from it.
struct VerifyIp
{
    QString ip;
    qint64 records = 0;
    // Its records came through a trusted proxy and the log has no client address for them: it is
    // the proxy's address, and no verdict may be given.
    bool throughProxy = false;
};

// One crawler to verify: its name as shown, the domains its engine documents for this check
// (empty: it cannot be verified by DNS), its distinct IPs, and the IP ranges its owner publishes
// (null when none are at hand). An IP inside the ranges is genuine without a lookup; one outside
// them is an impostor unless DNS shows it genuine.
struct VerifyCrawler
{
    QString name;
    QStringList domains;
    QList<VerifyIp> ips;
    std::shared_ptr<const IpRanges> ranges = nullptr; // none published
};

enum class Verdict : quint8 { Genuine = 0, Impostor = 1, Unverified = 2 };

// Why an IP stayed unverified.
enum class UnverifiedCause : quint8 {
    None,          // it was decided
    NoDomains,     // the crawler publishes no domain
    NotAnAddress,  // the log's text is no IP address
    NoAnswer,      // a lookup timed out or failed without an answer from a server
    Cancelled,     // the run was cancelled before it was decided
    DnsBlind,      // the resolver cannot resolve public names, so DNS could not decide it
    ThroughProxy,  // the records came through a CDN or proxy and the log has no client address for them
};

// What decided an IP: the DNS lookups, the crawler's published IP ranges, or nothing (it stayed
// unverified).
enum class VerifyMethod : quint8 { None, Dns, Ranges };

// The verdict on one IP. `names` are the PTR answer's names as received (at most MaxPtrNames, each
// at most MaxHostNameChars): show them through displaySafeName only.
struct IpVerdict
{
    QString ip;
    qint64 records = 0;
    Verdict verdict = Verdict::Unverified;
    UnverifiedCause cause = UnverifiedCause::None;
    QStringList names;
    VerifyMethod method = VerifyMethod::None;
};

// Records and IPs per verdict, indexed by Verdict.
struct VerdictCounts
{
    std::array<qint64, 3> records {};
    std::array<qint64, 3> ips {};
};

// The verdicts for one crawler, its IPs in the order given.
struct CrawlerVerdicts
{
    QString name;
    QStringList domains;
    QList<IpVerdict> ips;
    VerdictCounts counts;
    bool hasRanges = false;
};

// The outcome of one run, crawlers in the order given.
struct VerificationResult
{
    QList<CrawlerVerdicts> crawlers;
    // The user cancelled the run; IPs not decided by then are unverified.
    bool cancelled = false;
    // Lookups were made and no DNS server answered any of them.
    bool noServerAnswered = false;
    // A server answered, but not with an address for any of publicProbeNames: no IP is an
    // impostor on DNS grounds, and the IPs DNS did not prove genuine are unverified (DnsBlind).
    bool dnsBlind = false;
    // Lookups for the IPs sent to a server in this run (answers from the session's cache and the
    // probe of public names not counted).
    qint64 lookups = 0;
};

// Names that every resolver which sees the public DNS resolves (A records of the engines' own
// domains). The check asks for them before it judges any IP, and again at the end when not one IP
// came out genuine; when none of them gives an address, DNS cannot tell an impostor.
const QStringList &publicProbeNames();

// Most names of one PTR answer that are kept; a host has one or two, more is hostile.
inline constexpr int MaxPtrNames = 16;
// Most names of one PTR answer that are looked up forwards.
inline constexpr int MaxForwardNames = 4;

// Runs verifications on the thread it lives on, through QDnsLookup, never blocking it: at most
// maxInFlight() lookups are out at once, each given up after lookupTimeoutMs(). Answers are kept
// for the session in memory only (nothing is written to disk), so a second run over the same IPs
// asks no server again; the answers of a run whose resolver proved blind are not kept.
class CrawlerVerifier : public QObject
{
    Q_OBJECT

public:
    explicit CrawlerVerifier(QObject *parent = nullptr);
    ~CrawlerVerifier() override;

    // The server asked instead of the system's; for tests and benchmarks only (Qt 6.4 asks it on
    // port 53). A null address means the system's. Empties the session's cache.
    void setNameserver(const QHostAddress &nameserver);
    // The server set by setNameserver, or a null address.
    QHostAddress nameserver() const { return m_nameserver; }

    // A lookup's time limit, counted from when it can run (default 3000 ms).
    void setLookupTimeoutMs(int ms) { m_timeoutMs = qMax(1, ms); }
    // The time limit of one lookup.
    int lookupTimeoutMs() const { return m_timeoutMs; }
    // Most lookups out at once (default 64).
    void setMaxInFlight(int count) { m_maxInFlight = qMax(1, count); }
    // The bound on lookups out at once.
    int maxInFlight() const { return m_maxInFlight; }

    // Starts verifying `crawlers`, dropping a run still going (it reports nothing more). Emits
    // progress, then finished exactly once, never from inside this call.
    void start(const QList<VerifyCrawler> &crawlers);
    // Ends the run now: IPs not yet decided become unverified (cancelled) and finished is emitted
    // before this returns. Nothing happens when no run is going.
    void cancel();
    // Drops the run without a signal, as for a newly loaded log.
    void reset();
    // Whether a run is going.
    bool isRunning() const { return m_running; }
    // Forgets every answer kept for the session.
    void clearCache() { m_cache.clear(); }

Q_SIGNALS:
    // IPs decided so far out of all IPs of the run; at most about ten times a second.
    void progress(qint64 decided, qint64 total);
    // The run ended (all decided, cancelled, or no server answered).
    void finished(const VerificationResult &result);

private:
    enum class Stage : quint8 { Reverse, Forward, Done };
    // What the probe of public names has shown of the resolver.
    enum class Probe : quint8 { Unneeded, Asking, Sees, Blind };
    struct Answer
    {
        bool answered = false;
        QStringList names;              // PTR: kept names
        QList<QHostAddress> addresses;  // A/AAAA
    };
    struct Task
    {
        int crawler = 0;
        int index = 0;
        std::optional<QHostAddress> address; // read when the task begins
        Stage stage = Stage::Reverse;
        int forwardPending = 0;
        bool forwardUnanswered = false;
    };
    struct Flight
    {
        QDnsLookup *lookup = nullptr;
        QString key;
        qint64 startedMs = -1; // when it could run; -1 while it waits behind others
    };

    void continueRun(quint64 generation);
    void beginTask(qsizetype task);
    void finishIfDecided();
    void request(qsizetype task, const QString &key);
    void pump();
    void onLookupFinished(QDnsLookup *lookup);
    void onTick();
    void deliver(const QString &key, const Answer &answer);
    void advance(qsizetype task, const QString &key, const Answer &answer);
    void decide(qsizetype task, Verdict verdict, UnverifiedCause cause, VerifyMethod method = VerifyMethod::Dns);
    // Decides `task` by its crawler's ranges where they settle it alone; returns whether they did.
    bool decideByRanges(qsizetype task);
    void startProbe();
    void onProbeAnswer(const Answer &answer);
    void dropProbeLookups();
    bool noIpCameOutGenuine() const;
    void finishRun(bool cancelled);
    void dropFlights();
    void emitProgress(bool force);

    QHostAddress m_nameserver;
    int m_timeoutMs = 3000;
    int m_maxInFlight = 64;

    QHash<QString, Answer> m_cache;
    // Each crawler's ranges in the run, or null.
    std::vector<std::shared_ptr<const IpRanges>> m_ranges;

    bool m_running = false;
    quint64 m_generation = 0;
    VerificationResult m_result;
    std::vector<Task> m_tasks;
    std::vector<bool> m_throughProxy; // by task: its IP is a proxy's with nothing forwarded
    qsizetype m_nextTask = 0;   // tasks before it have begun
    bool m_continuing = false;  // a continueRun is posted
    qint64 m_decided = 0;
    qint64 m_answeredLookups = 0;
    qint64 m_unansweredLookups = 0;
    Probe m_probe = Probe::Unneeded;
    int m_probesOut = 0;
    bool m_reprobed = false;
    QHash<QString, QList<qsizetype>> m_waiting;
    std::deque<QString> m_queue;
    std::vector<Flight> m_flights;
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_lastProgressMs = -1;
};
