// What the connection's history says over a period: the figures, the
// buckets a chart draws, and the rows as CSV. Plain values: the window and
// the report make the texts.
#pragma once

#include "store/ConnectionHistory.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace qvol {

struct ConnectionFigures {
    qint64 fromSec = 0;
    qint64 toSec = 0;
    qint64 dataMs = 0; // time with data; the rest of the period is no data
    qint64 connectedMs = 0;
    qint64 disconnectedMs = 0;
    qint64 dnsMs = 0;
    qint64 cycles = 0;
    qint64 answered = 0;
    qint64 lost = 0;
    std::optional<double> availabilityPercent; // connected of the time with data
    std::optional<double> lossPercent;         // lost of the echoes sent (DNS failures apart)
    std::optional<double> rttMedianMs;         // of the minutes' mean round trips, by answers
    std::optional<double> rttP95Ms;
    int outageCount = 0;
    qint64 downtimeMs = 0; // the outages, cut to the period
    qint64 longestOutageMs = 0;
};

ConnectionFigures ComputeConnectionFigures(const std::vector<HistoryRow> &rows, const std::vector<Outage> &outages,
                                           qint64 fromSec, qint64 toSec);

// A percentage rounded to `decimals` places, as a figure shows it; a share
// that lacks something (`lacking`) never rounds up to 100, one that holds
// something (`some`) never down to 0: they stop one step short.
double ShownPercent(double percent, int decimals, bool lacking, bool some);
// The availability and the loss, so rounded: 100 % available only without
// any outage or time away from connected, 0 % only without any connected
// time; 0 % lost only without a loss, 100 % only without an answer.
std::optional<double> ShownAvailability(const ConnectionFigures &f, int decimals);
std::optional<double> ShownLoss(const ConnectionFigures &f, int decimals);

// A weighted percentile (0..1) of values; none without weight.
std::optional<double> WeightedPercentile(std::vector<std::pair<double, qint64>> valueWeights, double p);

// What the band shows for a stretch of time: the worst state in it.
enum class BandState { NoData, Connected, DnsError, Disconnected };

struct HistoryBucket {
    qint64 startSec = 0;
    qint64 lengthSec = 0;
    qint64 msConnected = 0;
    qint64 msDisconnected = 0;
    qint64 msDns = 0;
    qint64 lost = 0;
    qint64 answered = 0;
    std::optional<double> rttMedianMs; // of the minutes' means
    qint64 rttMaxMs = -1;
    BandState Band() const;
};

// `count` equal buckets over [fromSec, toSec); each row counts in the bucket
// of its start.
std::vector<HistoryBucket> MakeBuckets(const std::vector<HistoryRow> &rows, qint64 fromSec, qint64 toSec, int count);

// One header line, then one line per row (local time "dd.MM.yyyy HH:mm").
QByteArray HistoryCsv(const std::vector<HistoryRow> &rows);

} // namespace qvol
