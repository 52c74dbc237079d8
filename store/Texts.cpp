#include "store/Texts.h"

#include <QCoreApplication>

namespace qvol {

QString WriteBlockText(WriteBlock block, const QString &hivePath, const QString &operation, const QString &detail)
{
    const char *cause = nullptr;
    switch (block) {
    case WriteBlock::DiskFull: cause = QT_TRANSLATE_NOOP("Store", "на диске нет свободного места"); break;
    case WriteBlock::ReadOnlyFileSystem:
        cause = QT_TRANSLATE_NOOP("Store", "файловая система доступна только для чтения");
        break;
    case WriteBlock::NoPermission: cause = QT_TRANSLATE_NOOP("Store", "нет прав на запись в файл или его папку"); break;
    case WriteBlock::Unknown: return QString();
    }
    return QCoreApplication::translate("Store", "Хранилище настроек «%1»: %2 (%3: %4)")
        .arg(hivePath, QCoreApplication::translate("Store", cause), operation, detail);
}

} // namespace qvol
