/*
 * Moves store keys between the store and registration-entries files. Export walks a key's subtree
 * depth first with one TRegistry handle, writing each key, then its values, then queuing its
 * sub-keys in case-insensitive name order. The file variant writes through an OutputFile that is
 * committed only after the writer has finished without a failure. Import has two steps: PlanImport
 * reads every entry and checks it against the scope before anything is changed, counting keys,
 * values and deletions; ApplyImport then replays such a plan inside one RegistryTransaction.
 */
#include "viewer/RegTransfer.h"

#include "platform/OutputFile.h"
#include "platform/Texts.h"
#include "store/Layout.h"
#include "store/Registry.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace qvol {

namespace {

const QString kMachineRoot = QStringLiteral("HKEY_LOCAL_MACHINE");

QString fullPath(const QString &path)
{
    // An empty path stands for HKEY_LOCAL_MACHINE itself; any other path is appended after one
    // backslash.
    return path.isEmpty() ? kMachineRoot : kMachineRoot + u'\\' + path;
}

// The registry lists sub-keys by their upper-case names.
void sortLikeRegistry(QStringList &names)
{
    // stable_sort keeps names that differ only in letter case, such as "a" and "A", in the order
    // GetKeyNames gave them; each comparison upper-cases both names anew.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QStringView(a.toUpper()) < QStringView(b.toUpper());
    });
}

QString recordValueList()
{
    // The four record value names, joined with ", ", as the NotStatisticsValue message lists them.
    return QStringList{layout::kInData, layout::kOutData, layout::kMaxInSpeed, layout::kMaxOutSpeed}.join(
        QStringLiteral(", "));
}

bool isRecordValue(const QString &name)
{
    // Built once on first use; both sides are folded, so a record value name matches in any letter
    // case.
    static const QStringList folded{FoldName(layout::kInData), FoldName(layout::kOutData),
                                    FoldName(layout::kMaxInSpeed), FoldName(layout::kMaxOutSpeed)};
    return folded.contains(FoldName(name));
}

// Whether 8 bytes hold a finite double that a 64-bit integer can take.
bool isWholeNumberData(const QByteArray &data)
{
    // The caller has already checked that the data is exactly 8 bytes; they are read as a
    // little-endian double.
    const double d = qFromLittleEndian<double>(data.constData());
    // Two to the 63rd. Both comparisons are strict, so a value must lie strictly between -2^63 and
    // 2^63; NaN and infinities fail isfinite first.
    constexpr double kLimit = 9223372036854775808.0;
    return std::isfinite(d) && d < kLimit && d > -kLimit;
}

// The depth of a key below "Statistics" (0 for the key itself), or -1 when
// it lies outside it.
int statisticsDepth(const RegEntry &e)
{
    // The values of a key follow it: its depth is worked out once.
    static thread_local QString lastPath;
    // The cache is per thread. An empty lastPath never counts as a hit, so the empty path of the
    // root key is worked out anew each time.
    static thread_local int lastDepth = -1;
    if (e.root != kMachineRoot)
        return -1;
    if (e.path == lastPath && !lastPath.isEmpty())
        return lastDepth;
    static const QString base = FoldName(layout::kStatisticsKey);
    const qsizetype n = base.size();
    int depth = -1;
    // The path must begin with the statistics key name (compared folded) and either end there or
    // go on with a backslash, so a longer name sharing the prefix does not match. Example:
    // "<statistics key>\day\record" has one backslash after the prefix, giving depth 1 + 1 = 2.
    if (e.path.size() >= n && (e.path.size() == n || e.path[n] == u'\\') && FoldName(e.path.left(n)) == base)
        depth = e.path.size() == n ? 0 : int(e.path.mid(n + 1).count(u'\\')) + 1;
    lastPath = e.path;
    lastDepth = depth;
    return depth;
}

using Code = RegFileError::Code;

[[noreturn]] void refuseLine(const RegEntry &e, Code code, QStringList args = {})
{
    throw RegFileError(e.line, code, std::move(args));
}

void checkStatistics(const RegEntry &e)
{
    const QString where = fullPath(e.path);
    switch (e.kind) {
    // A statistics import allows no deletions; each refuseLine throws, so no case falls through to
    // the next.
    case RegEntry::Kind::DeleteKey: refuseLine(e, Code::StatisticsDeletesKey, {e.root + u'\\' + e.path});
    case RegEntry::Kind::DeleteValue: refuseLine(e, Code::StatisticsDeletesValue, {e.value.name});
    case RegEntry::Kind::Key: {
        const int depth = statisticsDepth(e);
        // Depth -1 covers both another root and a key that is not under the statistics key.
        if (depth < 0)
            refuseLine(e, Code::OutsideStatistics,
                       {e.path.isEmpty() ? e.root : e.root + u'\\' + e.path, fullPath(layout::kStatisticsKey)});
        // Depth 0 is the statistics key, 1 a day, 2 a record; anything deeper is refused.
        if (depth > 2)
            refuseLine(e, Code::BelowRecords, {where});
        return;
    }
    case RegEntry::Kind::Value: {
        // Values may only sit in records, at depth 2.
        if (statisticsDepth(e) != 2)
            refuseLine(e, Code::ValueNotInRecord, {e.value.name, where});
        if (!isRecordValue(e.value.name))
            refuseLine(e, Code::NotStatisticsValue, {e.value.name, recordValueList()});
        // Each record value must be REG_BINARY of exactly 8 bytes, the size isWholeNumberData
        // reads.
        if (e.value.type != REG_BINARY || e.value.data.size() != 8)
            refuseLine(e, Code::NotEightBytes, {e.value.name});
        if (!isWholeNumberData(e.value.data))
            refuseLine(e, Code::NotFiniteNumber, {e.value.name});
        return;
    }
    }
}

void checkWholeStore(const RegEntry &e)
{
    // Whole-store imports may touch any HKEY_LOCAL_MACHINE key, but may not delete the root
    // itself, and a REG_DWORD must be exactly 4 bytes.
    if (e.root != kMachineRoot)
        refuseLine(e, Code::OtherRoot, {e.root});
    if (e.kind == RegEntry::Kind::DeleteKey && e.path.isEmpty())
        refuseLine(e, Code::DeleteRoot);
    if (e.kind == RegEntry::Kind::Value && e.value.type == REG_DWORD && e.value.data.size() != 4)
        refuseLine(e, Code::DwordSize, {e.value.name, QString::number(e.value.data.size())});
}

} // namespace

bool ExportKey(const QString &hivePath, const QString &path, RegFileWriter &writer, TransferCounts *counts)
{
    // This handle keeps the whole walk in one snapshot: the handles of a
    // thread share its transaction.
    TRegistry top(hivePath);
    // Opening the start key first decides existence: false returns before the writer gets
    // anything.
    if (!top.OpenKey(path, false))
        return false;
    TRegistry reg(hivePath);
    TransferCounts seen;
    // Depth first without recursion: a deep store cannot exhaust the stack.
    QStringList stack{top.CurrentPath()};
    while (!stack.isEmpty()) {
        // takeLast pops the most recently pushed key, which makes the walk depth first.
        const QString key = stack.takeLast();
        // A key that cannot be opened is skipped together with everything below it.
        if (!reg.OpenKey(key, false))
            continue;
        writer.Key(fullPath(key));
        ++seen.keys;
        for (const QString &name : reg.GetValueNames())
            if (const auto v = reg.ReadRaw(name)) {
                writer.Value(*v);
                ++seen.values;
            }
        QStringList children = reg.GetKeyNames();
        // The handle is closed before the children are queued, leaving it free for the next
        // OpenKey.
        reg.CloseKey();
        sortLikeRegistry(children);
        // Pushing in reverse sorted order makes takeLast yield them ascending: children A, B, C
        // are pushed as C, B, A, and A is written first.
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            stack << (key.isEmpty() ? *it : key + u'\\' + *it);
    }
    // counts is filled only when the walk finished.
    if (counts)
        *counts = seen;
    return true;
}

bool ExportKeyToFile(const QString &hivePath, const QString &path, const QString &fileName, TransferCounts *counts)
{
    OutputFile file(fileName);
    // OutputFile writes to a temporary file: cancel discards it, commit replaces fileName.
    if (!file.open())
        throw RegFileError(0, Code::CannotCreate, {fileName, OutputErrorText(file.error())});
    RegFileWriter writer(&file);
    if (!ExportKey(hivePath, path, writer, counts)) {
        file.cancel();
        return false;
    }
    if (!writer.Finish()) {
        // When the file itself reports no error, EIO is the reason shown.
        const OutputError error = file.error() ? file.error() : OutputError::ofErrno(EIO);
        // Cancelled before throwing, so nothing half-written replaces fileName.
        file.cancel();
        switch (writer.failure()) {
        case RegFileWriter::Failure::NoDevice: throw RegFileError(0, Code::CannotWriteNoFile, {fileName});
        case RegFileWriter::Failure::DeviceClosed: throw RegFileError(0, Code::CannotWriteClosed, {fileName});
        default: throw RegFileError(0, Code::CannotWrite, {fileName, OutputErrorText(error)});
        }
    }
    // A failing commit is reported as a write failure, too.
    if (!file.commit())
        throw RegFileError(0, Code::CannotWrite, {fileName, OutputErrorText(file.error())});
    return true;
}

ImportPlan PlanImport(QIODevice *device, ImportScope scope, RegFileLimits limits)
{
    RegFileReader reader(device, limits);
    ImportPlan plan;
    RegEntry e;
    // The first entry that fails a check throws, so no plan is returned for a partly bad file;
    // each checked entry is moved into the plan and Next fills e again.
    while (reader.Next(e)) {
        if (scope == ImportScope::Statistics)
            checkStatistics(e);
        else
            checkWholeStore(e);
        switch (e.kind) {
        case RegEntry::Kind::Key: ++plan.counts.keys; break;
        case RegEntry::Kind::Value: ++plan.counts.values; break;
        // DeleteKey and DeleteValue both count as deletions.
        default: ++plan.counts.deletions; break;
        }
        plan.entries.push_back(std::move(e));
    }
    return plan;
}

ImportPlan PlanImportFile(const QString &fileName, ImportScope scope, RegFileLimits limits)
{
    QFile file;
    // OpenInputFile returns a nonzero system error number on failure.
    if (const int err = OpenInputFile(file, fileName))
        throw RegFileError(0, Code::CannotOpen, {fileName, SystemErrorText(err)});
    return PlanImport(&file, scope, limits);
}

TransferCounts ApplyImport(const QString &hivePath, const ImportPlan &plan)
{
    // Every write below joins this transaction; a RegistryError thrown by the store skips Commit.
    RegistryTransaction transaction(hivePath);
    TRegistry reg(hivePath);
    for (const RegEntry &e : plan.entries) {
        switch (e.kind) {
        // The key is opened or created, and the Value and DeleteValue entries after it act on it.
        case RegEntry::Kind::Key: reg.OpenKey(e.path, true); break;
        case RegEntry::Kind::DeleteKey:
            // No key stays open while a key is deleted.
            reg.CloseKey();
            reg.DeleteKey(e.path);
            break;
        case RegEntry::Kind::Value: reg.WriteRaw(e.value.name, e.value.type, e.value.data); break;
        case RegEntry::Kind::DeleteValue: reg.DeleteValue(e.value.name); break;
        }
    }
    reg.CloseKey();
    transaction.Commit();
    // The counts made while planning, not ones measured while writing.
    return plan.counts;
}

} // namespace qvol
