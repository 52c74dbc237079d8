// The texts of the viewer's command line that a user reads, made from the
// values the report hands over, in the "Report" translation context.
#pragma once

#include <QString>

namespace qvol {

// What the report's option parser refused.
enum class ReportOptionError {
    UnknownOption,   // an option the report does not know
    MissingValue,    // a value option last on the line
    UnexpectedValue, // a flag given a value with "="
    Other,           // anything the parser refused beyond these
};

// "неизвестный параметр «--all»" and its kin; `option` as it was typed.
QString ReportOptionErrorText(ReportOptionError error, const QString &option);

} // namespace qvol
