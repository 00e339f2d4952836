/*
 * Defines the main function of every test program. The profile is built first, so the redirected
 * environment exists before the application object starts; the identity is set next, then QTest
 * runs the slots. Locals are destroyed in reverse order, so the temporary folder outlives the
 * application, and after any failure it is kept.
 */
#pragma once

#include "tests/support/TempProfile.h"

#include <QApplication>
#include <QTest>

// Test entry points: a private temporary profile is in place before the Qt application object
// exists, and the application identity matches the program's.
#define QM_TEST_MAIN_IMPL(AppClass, TestObject)                                                                        \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        TestSupport::TempProfile profile;                                                                              \
        AppClass app(argc, argv);                                                                                      \
        TestSupport::setApplicationIdentity();                                                                         \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        const int rc = QTest::qExec(&tc, argc, argv);                                                                  \
        if (rc != 0)                                                                                                   \
            profile.keep();                                                                                            \
        return rc;                                                                                                     \
    }

// For tests that create widgets, which need a QApplication.
#define QM_TEST_MAIN(TestObject) QM_TEST_MAIN_IMPL(QApplication, TestObject)
// For tests without widgets, where a QCoreApplication is enough.
#define QM_TEST_GUILESS_MAIN(TestObject) QM_TEST_MAIN_IMPL(QCoreApplication, TestObject)
