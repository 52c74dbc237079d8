#!/usr/bin/env python3
"""The texts check on a small tree of its own: which Russian literals it
names (file and line) and which it lets pass.

    tests/check_texts_cases.py [--lupdate PATH]
"""

import os
import re
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "check-texts.py")
LUPDATE = os.environ.get("LUPDATE", "/usr/lib/qt6/bin/lupdate")

# Each file of the tree; a line that the check must name ends in "// FOUND"
# (a marker the check itself never reads as a literal: it is a comment).
TREE = {
    "viewer/Texts.cpp": r'''
        #include <QCoreApplication>
        namespace qvol {
        const char *const kTable[] = {
            QT_TRANSLATE_NOOP("qvol::ViewerTexts", "первый"),
            QT_TRANSLATE_NOOP("qvol::ViewerTexts",
                              "второй, "
                              "на двух строках"),
        };
        QString one() { return QCoreApplication::translate("qvol::ViewerTexts", "третий \"в кавычках\"\n"); }
        QString two() { return QStringLiteral("четвёртый"); } // FOUND
        // A comment in Russian: "не текст".
        /* Nor this: "и это не текст",
           on two lines. */
        QString three() { return QString::fromUtf8("пятый " // FOUND
                                                   "продолжение"); } // FOUND
        const char *kRaw = R"x(сырой "текст")x"; // FOUND
        const char kQuote = '"'; const char16_t kApostrophe = u'\''; int kBig = 1'000'000;
        QString four() { return QStringLiteral("English only, \"ё\" escaped: \u0451"); } // FOUND
        QString five() { return QStringLiteral("после кавычки-знака"); } // FOUND
        const char *kAgain = "первый"; // FOUND
        } // namespace qvol
    ''',
    "viewer/ui/Window.h": r'''
        #pragma once
        #include <QWidget>
        class TWindow : public QWidget {
            Q_OBJECT
        public:
            TWindow();
            QString caption() const { return tr("Заголовок"); }
        };
    ''',
    "viewer/ui/Window.cpp": r'''
        #include "viewer/ui/Window.h"
        namespace {
        QString filter() { return TWindow::tr("Все файлы (*)"); }
        }
        TWindow::TWindow()
        {
            setWindowTitle(tr("Окно"));
            static const char *const kStates[] = {QT_TR_NOOP("Ожидание"), QT_TR_NOOP("Готово")};
            setStatusTip(tr(kStates[0]));
            setToolTip(QStringLiteral("Подсказка")); // FOUND
        }
    ''',
    "store/Plain.h": r'''
        #pragma once
        // Nothing Russian here but "в комментарии".
        inline const char *kName = "Statistics";
    ''',
    # Not a source folder of the program: never read.
    "tests/tst_elsewhere.cpp": r'''
        const char *kTest = "тестовый текст";
    ''',
}


def expected(tree):
    lines = set()
    for path, text in tree.items():
        for number, line in enumerate(textwrap.dedent(text).lstrip("\n").split("\n"), 1):
            if line.rstrip().endswith("// FOUND"):
                lines.add("%s:%d" % (path, number))
    return lines


class CheckTexts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="check-texts-cases-")
        for path, text in TREE.items():
            full = os.path.join(cls.dir.name, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(textwrap.dedent(text).lstrip("\n"))

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def run_check(self, *extra):
        return subprocess.run([sys.executable, SCRIPT, "--lupdate", LUPDATE, *extra, self.dir.name],
                              capture_output=True, text=True)

    def test_names_each_untranslatable_literal_by_file_and_line(self):
        result = self.run_check()
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        named = set(re.findall(r"^(\S+:\d+): Russian text outside a translation context", result.stdout, re.M))
        self.assertEqual(named, expected(TREE), result.stdout)
        # Escapes decoded, quotes and backslashes shown escaped.
        self.assertRegex(result.stdout, r'viewer/Texts.cpp:\d+: Russian text outside a translation context: '
                                        r'"English only, \\"ё\\" escaped: ё"\n')
        self.assertIn("check-texts: %d literal(s)" % len(expected(TREE)), result.stdout)

    def test_report_only_prints_the_same_and_passes(self):
        strict = self.run_check()
        relaxed = self.run_check("--report-only")
        self.assertEqual(relaxed.returncode, 0, relaxed.stdout + relaxed.stderr)
        self.assertEqual(relaxed.stdout, strict.stdout)

    def test_a_tree_without_findings_passes(self):
        with tempfile.TemporaryDirectory(prefix="check-texts-clean-") as root:
            os.makedirs(os.path.join(root, "probe"))
            with open(os.path.join(root, "probe", "Texts.cpp"), "w", encoding="utf-8") as f:
                f.write('QString a() { return QCoreApplication::translate("qvol::ProbeTexts", "Подключено"); }\n')
            result = subprocess.run([sys.executable, SCRIPT, "--lupdate", LUPDATE, root], capture_output=True,
                                    text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertNotIn("outside a translation context", result.stdout)

    def test_missing_lupdate_skips(self):
        result = self.run_check("--lupdate", "/nonexistent/lupdate")
        self.assertEqual(result.returncode, 77, result.stdout + result.stderr)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--lupdate":
        LUPDATE = sys.argv[2]
        del sys.argv[1:3]
    if not os.path.isfile(LUPDATE):
        print("lupdate (%s) not installed: skipped" % LUPDATE)
        sys.exit(77)
    unittest.main()
