#include "viewer/ChartReport.h"

#include "platform/Log.h"
#include "platform/OutputFile.h"
#include "platform/Texts.h"
#include "store/Registry.h"
#include "viewer/ChartPainter.h"
#include "viewer/Report.h"
#include "viewer/Texts.h"

#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>

#include <cerrno>
#include <cstring>

namespace qvol {

namespace {

void Complain(QByteArray &err, const QString &text)
{
    err += (QStringLiteral("quorvane-ostrelink: ") + text + u'\n').toUtf8();
}

} // namespace

bool IsChartRequest(int argc, char **argv)
{
    if (!IsReportRequest(argc, argv))
        return false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--chart") == 0 || std::strncmp(argv[i], "--chart=", 8) == 0)
            return true;
    return false;
}

QImage DrawChartImage(TrafficChart &chart)
{
    QImage image(kChartPictureSize, QImage::Format_RGB32);
    image.fill(chartcolors::kBackground);
    QPainter painter(&image);
    const ChartData &data = chart.data();
    PaintTrafficChart(painter, image.rect(), chart, ChartCaptionText(data.adapter, data.from, data.to.addDays(-1)));
    return image;
}

int RunChartReport(const ChartRequest &request, const QString &hivePath, const QDate &today, QByteArray &err,
                   QString *usage)
{
    const auto wrong = [usage](const QString &text) {
        if (usage)
            *usage = text;
        return 2;
    };
    if (request.file.isEmpty())
        return wrong(ChartReportErrorText(ChartReportError::NoFileName, QString()));
    // The days as every report counts them; without --from the last
    // kChartDefaultDays days up to the end.
    ReportDayRange days;
    if (const auto problem = ReportDays(request.from, request.to, today, kChartDefaultDays, days))
        return wrong(*problem);
    if (days.first.daysTo(days.last) >= kMaxChartDays)
        return wrong(ChartReportErrorText(ChartReportError::TooLong, QString::number(kMaxChartDays)));
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        Complain(err, QStringLiteral("drawing needs a QGuiApplication"));
        return 1;
    }

    ChartData data;
    const RegistryReadOnly readOnly(hivePath);
    try {
        QString warning;
        const QString adapter = request.adapter ? *request.adapter : ReportDefaultAdapter(hivePath, &warning);
        if (!warning.isEmpty())
            Complain(err, ReportAdapterUnreadText(warning));
        // A mistyped name would draw an empty chart.
        if (request.adapter && !AdapterHasRecords(hivePath, adapter)) {
            Complain(err, ReportNoSuchAdapterText(adapter));
            return 1;
        }
        // The chart's end is the day after the last.
        data = ReadChartData(hivePath, adapter, days.first, days.last.addDays(1));
    } catch (const RegistryError &e) {
        Complain(err, ReportStoreUnreadText(e.message()));
        return 1;
    }
    for (const QString &problem : data.problems)
        Complain(err, ChartReportErrorText(ChartReportError::Unreadable, problem));

    TrafficChart chart(std::move(data));
    const QImage image = DrawChartImage(chart);
    // Written whole or not at all: a file of that name stays as it was
    // until the new one is complete; a FIFO or a device is written into.
    OutputFile file(request.file);
    if (file.open()) {
        QImageWriter writer(&file, "png");
        if (writer.write(image))
            file.commit();
        else if (!file.error())
            qCWarning(lcQvol) << "chart: PNG not encoded:" << writer.errorString();
    }
    if (file.isOpen() || file.error()) {
        // A device that refused the picture without a system error (the
        // encoder failed) is named as an input/output error.
        const OutputError error = file.error() ? file.error() : OutputError::ofErrno(EIO);
        file.cancel();
        Complain(err, ChartReportErrorText(ChartReportError::NotWritten, request.file, OutputErrorText(error)));
        return 1;
    }
    return 0;
}

} // namespace qvol
