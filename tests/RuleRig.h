// Notification rules and day records as the rule tests write them into
// this thread's default store, each from one line of text, and the times of
// their tables.
#pragma once

#include "TestSupport.h"

#include "store/Layout.h"
#include "store/Registry.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <utility>

namespace qvol::test {

// A value of a rule as a test writes it: "" absent, "'text" a string, else
// an Integer, a DWORD's 32 bits as `qvol-reg` writes them (from -2147483648
// to 4294967295: -1 and 4294967295 are the same bits).
inline void WriteRuleValue(TRegistry &reg, const QString &name, const QString &desc)
{
    if (desc.isEmpty())
        return;
    if (desc.startsWith(u'\''))
        reg.WriteString(name, desc.mid(1));
    else
        reg.WriteInteger(name, qint32(quint32(desc.toLongLong())));
}

// "name|adapter|period|condition|count|CD|CM"; CD is a string whenever
// given.
inline void WriteRule(const QString &desc)
{
    const QStringList f = desc.split(u'|');
    QCOMPARE(f.size(), 7);
    TRegistry reg;
    reg.OpenKey(layout::NotificationRuleKey(f[0]), true);
    reg.WriteString(layout::kRuleAdapter, f[1]);
    WriteRuleValue(reg, layout::kRulePeriod, f[2]);
    WriteRuleValue(reg, layout::kRuleCondition, f[3]);
    WriteRuleValue(reg, layout::kRuleDataCount, f[4]);
    if (!f[5].isEmpty())
        reg.WriteString(layout::kRuleDayMark, f[5]);
    WriteRuleValue(reg, layout::kRuleMonthMark, f[6]);
    reg.CloseKey();
}

// "dateKey|adapter|in|out"; "'text" stores a string where a number belongs.
inline void WriteRecord(const QString &desc)
{
    const QStringList f = desc.split(u'|');
    QCOMPARE(f.size(), 4);
    QList<RecordValue> values;
    for (const auto &[name, value] : {std::pair{layout::kInData, f[2]}, std::pair{layout::kOutData, f[3]}}) {
        if (value.startsWith(u'\''))
            values << RecordValue::Text(name, value.mid(1));
        else if (!value.isEmpty())
            values << RecordValue(name, value.toDouble());
    }
    WriteRecord(QString(), f[0], f[1], values);
}

// A local time of the tables: noon unless told.
inline QDateTime At(int y, int m, int d, int h = 12, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

} // namespace qvol::test
