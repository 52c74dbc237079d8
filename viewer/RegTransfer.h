// Export of a store key to a registration-entries file and import of such a
// file into the store. The statistics window and qvol-reg both use them.
#pragma once

#include "viewer/RegFile.h"

#include <QIODevice>
#include <QString>

#include <vector>

namespace qvol {

struct TransferCounts {
    qint64 keys = 0;
    qint64 values = 0;
    qint64 deletions = 0; // keys and values deleted
};

// Writes the key `path` (below HKEY_LOCAL_MACHINE) and everything below it,
// depth first: each key with its values in creation order, then its
// sub-keys in name order without regard to letter case. Everything is read
// from one snapshot of the store. Returns false, writing nothing, when the
// key does not exist. Throws RegistryError when the store fails and
// RegFileError when the device refuses a write.
bool ExportKey(const QString &hivePath, const QString &path, RegFileWriter &writer, TransferCounts *counts = nullptr);

// The same into a file, through a temporary file that replaces fileName only
// when everything was written: a failure leaves no half-written file (and an
// existing file as it was). Throws as ExportKey, and RegFileError when the
// file cannot be written.
bool ExportKeyToFile(const QString &hivePath, const QString &path, const QString &fileName,
                     TransferCounts *counts = nullptr);

// What an import may touch.
enum class ImportScope {
    // The statistics: keys in "Statistics" and below (a day, a record), and
    // in records only the four values as 8-byte finite numbers. No
    // deletions.
    Statistics,
    // Any key of HKEY_LOCAL_MACHINE, any value, deletions too (qvol-reg).
    WholeStore,
};

// A file read through and checked, ready to be written.
struct ImportPlan {
    std::vector<RegEntry> entries;
    TransferCounts counts;
};

// Reads and checks the whole file before anything is written. Throws
// RegFileError naming the first line that is malformed or outside the
// scope.
ImportPlan PlanImport(QIODevice *device, ImportScope scope, RegFileLimits limits = {});
ImportPlan PlanImportFile(const QString &fileName, ImportScope scope, RegFileLimits limits = {});

// Writes a plan into the store as one transaction: all of it or, when the
// store fails, nothing (RegistryError).
TransferCounts ApplyImport(const QString &hivePath, const ImportPlan &plan);

} // namespace qvol
