// The notification rules on the command line:
//
//   quorvane-ostrelink --report --rules [--json]
//
// lists every rule with where it stands today (the megabytes used of its
// threshold, its period, the days left, the forecast, whether its notice
// was dismissed), as text or as JSON, and reads the store without creating
// anything in it.
#pragma once

#include "traffic/Rules.h"
#include "viewer/Texts.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace qvol {

// One rule of the report: its values and status, or why it cannot be read.
struct RuleReportEntry {
    QString name;
    std::optional<StoredRule> rule;   // empty: the rule cannot be read
    std::optional<RuleStatus> status; // empty exactly when fault is set
    RuleReportFault fault = RuleReportFault::None;
    QString detail; // Unreadable: what the store said
};

struct RulesReport {
    QDate today;
    std::vector<RuleReportEntry> rules; // in the store's order
    QStringList warnings;               // values read as absent (a bad start day, an unreadable marker)
};

// The rules of the store at hivePath on `today`. Throws RegistryError when
// the store cannot be used; a store file that does not exist has no rules.
RulesReport ComputeRulesReport(const QString &hivePath, const QDate &today);

// Whether the report's arguments ask for the rules.
bool IsRulesReportRequest(const QStringList &args);

QString RulesReportText(const RulesReport &report);
QByteArray RulesReportJson(const RulesReport &report);

// The whole command (args after the program's name, "--rules" among them):
// writes to out and err (UTF-8); returns 0 done, 1 the store could not be
// read, 2 a wrong command line.
int RunRulesReport(const QStringList &args, const QString &hivePath, const QDate &today, QByteArray &out,
                   QByteArray &err);

} // namespace qvol
