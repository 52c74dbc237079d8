// libFuzzer entry for the registration-entries reader: every input is read
// to its end (or its first error) with small limits, then checked as an
// import into the whole store and into the statistics. Nothing is written.
#include "viewer/RegFile.h"
#include "viewer/RegTransfer.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

// Small limits, so that the limit paths are reached by small inputs too.
qvol::RegFileLimits FuzzLimits()
{
    qvol::RegFileLimits limits;
    limits.maxFileBytes = 64 << 10;
    limits.maxLineBytes = 4 << 10;
    limits.maxValueBytes = 2 << 10;
    return limits;
}

void ReadAll(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        qvol::RegFileReader reader(&buffer, FuzzLimits());
        qvol::RegEntry entry;
        for (int i = 0; i < 100000 && reader.Next(entry); ++i) {
            if (entry.kind == qvol::RegEntry::Kind::Value)
                (void)qvol::RegValueText(entry.value);
        }
    } catch (const qvol::RegFileError &error) {
        (void)error.what();
    }
}

void Plan(const QByteArray &bytes, qvol::ImportScope scope)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        (void)qvol::PlanImport(&buffer, scope, FuzzLimits());
    } catch (const qvol::RegFileError &error) {
        (void)error.what();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ReadAll(bytes);
    Plan(bytes, qvol::ImportScope::WholeStore);
    Plan(bytes, qvol::ImportScope::Statistics);
    return 0;
}
