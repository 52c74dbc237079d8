/*
 * Builds addresses on the maker's web host and opens them in the browser, unless a hook set by
 * SetOpenWebPageHook takes every address instead.
 */
#include "platform/ui/Desktop.h"

#include "BuildSettings.h"

#include <QDesktopServices>

namespace qvol::ui {

namespace {
std::function<void(const QUrl &)> &hook()
{
    // One hook for the process, made on first use; while it is empty, the browser is used.
    static std::function<void(const QUrl &)> h;
    return h;
}
} // namespace

QUrl MakerPage(const QString &path)
{
    return QUrl(QStringLiteral("http://") + QString::fromUtf8(build::kWebHost) +
                (path.isEmpty() ? QStringLiteral("/") : path));
}

void OpenWebPage(const QUrl &url)
{
    if (hook()) {
        hook()(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

void SetOpenWebPageHook(std::function<void(const QUrl &)> h) { hook() = std::move(h); }

} // namespace qvol::ui
