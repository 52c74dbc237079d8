/*
 * Turns connection history rows and outage records into plain figures for a period. It sums the
 * time spent in each state and the echo counts, derives availability and loss from them, and takes
 * the round-trip median and 95th percentile from per-row means weighted by answers. It counts
 * outages, clipping them to the period. A second set of functions rounds percentages for display,
 * so a share that is not whole never shows as exactly 100 or 0. Other functions split a period
 * into equal chart buckets and write rows as CSV. Every function is stateless, and rows count only
 * when their start lies in [fromSec, toSec).
 */
#include "store/ConnectionFigures.h"

#include <algorithm>
#include <cmath>

namespace qvol {

namespace {
// The percentile of values sorted by value.
std::optional<double> sortedPercentile(const std::vector<std::pair<double, qint64>> &values, double p)
{
    // Negative weights count as zero. The result is the first value whose running weight reaches p
    // of the total. For example, {(10,1),(20,3)} with p=0.5 gives a target of 2; the running
    // weight is 1 after 10 and 4 after 20, so the result is 20.
    qint64 total = 0;
    for (const auto &v : values)
        total += std::max<qint64>(0, v.second);
    // With no positive weight, or no values at all, there is no percentile; this also keeps back()
    // below from running on an empty vector.
    if (total <= 0)
        return std::nullopt;
    const double target = p * double(total);
    qint64 seen = 0;
    for (const auto &[value, weight] : values) {
        seen += std::max<qint64>(0, weight);
        // The weight check means a zero-weight value is never picked, even when p=0 makes the
        // target 0 from the start.
        if (double(seen) >= target && weight > 0)
            return value;
    }
    // Reached only when p exceeds 1, so the target lies above the total; values is non-empty here
    // because the total is positive.
    return values.back().first;
}
} // namespace

std::optional<double> WeightedPercentile(std::vector<std::pair<double, qint64>> values, double p)
{
    // Pairs sort by value, then by weight. The vector is taken by value, so the caller's order is
    // left alone.
    std::sort(values.begin(), values.end());
    return sortedPercentile(values, p);
}

namespace {
// Each row with answers gives its mean round trip, weighted by its answer count, so busier rows
// pull the percentiles harder. Rows without an answer give nothing.
std::vector<std::pair<double, qint64>> minuteMeans(const std::vector<HistoryRow> &rows, qint64 fromSec, qint64 toSec)
{
    std::vector<std::pair<double, qint64>> means;
    means.reserve(rows.size());
    for (const HistoryRow &r : rows)
        if (const auto mean = r.RttMeanMs(); mean && r.startSec >= fromSec && r.startSec < toSec)
            means.emplace_back(*mean, r.answered);
    return means;
}
} // namespace

ConnectionFigures ComputeConnectionFigures(const std::vector<HistoryRow> &rows, const std::vector<Outage> &outages,
                                           qint64 fromSec, qint64 toSec)
{
    ConnectionFigures f;
    f.fromSec = fromSec;
    f.toSec = toSec;
    for (const HistoryRow &r : rows) {
        if (r.startSec < fromSec || r.startSec >= toSec)
            continue;
        f.connectedMs += r.msConnected;
        f.disconnectedMs += r.msDisconnected;
        f.dnsMs += r.msDns;
        f.cycles += r.cycles;
        f.answered += r.answered;
        f.lost += r.lost;
    }
    // Time in none of the three states (gaps between joined cycles, no recording) is left out of
    // dataMs, so it neither helps nor hurts availability.
    f.dataMs = f.connectedMs + f.disconnectedMs + f.dnsMs;
    // With no time recorded, availability stays empty instead of dividing by zero.
    if (f.dataMs > 0)
        f.availabilityPercent = 100.0 * double(f.connectedMs) / double(f.dataMs);
    // DNS failures are in neither the numerator nor the denominator; only answered and lost echoes
    // count.
    if (f.answered + f.lost > 0)
        f.lossPercent = 100.0 * double(f.lost) / double(f.answered + f.lost);
    // The means are sorted once here, so both percentiles can use the unsorted helper directly.
    auto means = minuteMeans(rows, fromSec, toSec);
    std::sort(means.begin(), means.end());
    f.rttMedianMs = sortedPercentile(means, 0.5);
    f.rttP95Ms = sortedPercentile(means, 0.95);

    const qint64 fromMs = fromSec * 1000;
    const qint64 toMs = toSec * 1000;
    for (const Outage &o : outages) {
        // Each outage is clipped to the period. An outage that starts 500 s before fromSec and
        // lasts 800 s gives start = fromMs and end = fromMs + 300 000, so 300 s of downtime.
        const qint64 start = std::max(o.startMs, fromMs);
        const qint64 end = std::min(o.startMs + o.durationMs, toMs);
        if (o.startMs >= toMs || (end < start) || (o.startMs + o.durationMs < fromMs))
            continue;
        ++f.outageCount;
        f.downtimeMs += end - start;
        f.longestOutageMs = std::max(f.longestOutageMs, end - start);
    }
    return f;
}

double ShownPercent(double percent, int decimals, bool lacking, bool some)
{
    const double scale = std::pow(10.0, decimals);
    const double step = 1.0 / scale;
    double shown = std::round(percent * scale) / scale;
    if (lacking && shown > 100.0 - step)
        shown = 100.0 - step;
    if (some && shown < step)
        shown = step;
    return shown;
}

std::optional<double> ShownAvailability(const ConnectionFigures &f, int decimals)
{
    if (!f.availabilityPercent)
        return std::nullopt;
    // Any outage, disconnected time or DNS-error time counts as lacking, so availability cannot
    // read 100; any connected time keeps it above 0.
    const bool lacking = f.outageCount > 0 || f.disconnectedMs > 0 || f.dnsMs > 0;
    return ShownPercent(*f.availabilityPercent, decimals, lacking, f.connectedMs > 0);
}

std::optional<double> ShownLoss(const ConnectionFigures &f, int decimals)
{
    if (!f.lossPercent)
        return std::nullopt;
    // Any answer keeps the loss below 100, and any lost echo keeps it above 0.
    return ShownPercent(*f.lossPercent, decimals, f.answered > 0, f.lost > 0);
}

BandState HistoryBucket::Band() const
{
    // The checks run from worst to best, so one disconnected millisecond outweighs any amount of
    // connected time in the bucket.
    if (msDisconnected > 0)
        return BandState::Disconnected;
    if (msDns > 0)
        return BandState::DnsError;
    if (msConnected > 0)
        return BandState::Connected;
    return BandState::NoData;
}

std::vector<HistoryBucket> MakeBuckets(const std::vector<HistoryRow> &rows, qint64 fromSec, qint64 toSec, int count)
{
    std::vector<HistoryBucket> buckets;
    // A non-positive count, or an empty or reversed period, gives no buckets.
    if (count <= 0 || toSec <= fromSec)
        return buckets;
    const qint64 span = toSec - fromSec;
    buckets.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        // The boundaries come from integer division, so the lengths add up to the span with no
        // gaps. With from 0, to 10 and 3 buckets, the starts are 0, 3 and 6 and the lengths are 3,
        // 3 and 4.
        buckets[size_t(i)].startSec = fromSec + span * i / count;
        buckets[size_t(i)].lengthSec = fromSec + span * (i + 1) / count - buckets[size_t(i)].startSec;
    }
    std::vector<std::vector<std::pair<double, qint64>>> means(static_cast<size_t>(count));
    for (const HistoryRow &r : rows) {
        if (r.startSec < fromSec || r.startSec >= toSec)
            continue;
        // The index is the row's proportional position and lies in [0, count) because start is
        // below toSec. Over 0..3600 with 60 buckets, a row starting at 125 goes to bucket 2.
        const auto i = size_t((r.startSec - fromSec) * count / span);
        HistoryBucket &b = buckets[i];
        b.msConnected += r.msConnected;
        b.msDisconnected += r.msDisconnected;
        b.msDns += r.msDns;
        b.lost += r.lost;
        b.answered += r.answered;
        // rttMaxMs starts at -1, so rows without an answer leave the maximum as it is.
        b.rttMaxMs = std::max(b.rttMaxMs, r.rttMaxMs);
        if (const auto mean = r.RttMeanMs())
            means[i].emplace_back(*mean, 1); // the median of the minutes
    }
    for (size_t i = 0; i < buckets.size(); ++i)
        buckets[i].rttMedianMs = WeightedPercentile(std::move(means[i]), 0.5);
    return buckets;
}

QByteArray HistoryCsv(const std::vector<HistoryRow> &rows)
{
    // Round-trip fields stay empty for rows without an answer (a minimum or maximum of -1, or no
    // mean).
    QByteArray out = "start,length_s,cycles,answered,lost,dns_failures,rtt_min_ms,rtt_mean_ms,rtt_max_ms,"
                     "connected_s,disconnected_s,dns_error_s\n";
    // Milliseconds become seconds with one decimal: 12345 is written as "12.3".
    const auto seconds = [](qint64 ms) { return QByteArray::number(double(ms) / 1000.0, 'f', 1); };
    for (const HistoryRow &r : rows) {
        const auto mean = r.RttMeanMs();
        // The start is written in local time, since fromSecsSinceEpoch uses the local zone by
        // default.
        out += QDateTime::fromSecsSinceEpoch(r.startSec).toString(QStringLiteral("dd.MM.yyyy HH:mm")).toLatin1();
        out += ',' + QByteArray::number(r.lengthSec) + ',' + QByteArray::number(r.cycles) + ',' +
               QByteArray::number(r.answered) + ',' + QByteArray::number(r.lost) + ',' +
               QByteArray::number(r.dnsFailures) + ',' + (r.rttMinMs >= 0 ? QByteArray::number(r.rttMinMs) : "") + ',' +
               (mean ? QByteArray::number(*mean, 'f', 1) : "") + ',' +
               (r.rttMaxMs >= 0 ? QByteArray::number(r.rttMaxMs) : "") + ',' + seconds(r.msConnected) + ',' +
               seconds(r.msDisconnected) + ',' + seconds(r.msDns) + '\n';
    }
    return out;
}

} // namespace qvol
