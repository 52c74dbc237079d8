// Hands a web page to the user's default browser.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace qvol::ui {

// The page at `path` of the maker's web site ("/?page=11"); an empty path
// gives the home page.
QUrl MakerPage(const QString &path = QString());

// Opens the address in the default browser; a failure is not reported.
void OpenWebPage(const QUrl &url);

// Replaces the browser (tests). An empty hook restores it.
void SetOpenWebPageHook(std::function<void(const QUrl &)> hook);

} // namespace qvol::ui
