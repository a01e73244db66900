// The main of every GoogleTest executable.
//
// ctest runs each case on its own, and gtest_discover_tests has it report a
// case as skipped whenever the case's output holds gtest's "[  SKIPPED ]",
// whatever the exit status: a case that skipped and then failed on its way
// out (a leak, a sanitizer's report at exit) would be reported as skipped,
// and the run would stay green. So here the exit status alone says that a
// case skipped, and the lines that tell of a skip are worded so that ctest's
// pattern never meets them.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

using testing::TestEventListener;
using testing::TestInfo;
using testing::TestPartResult;
using testing::TestSuite;
using testing::UnitTest;

void print_case_names(const UnitTest& run, const char* heading, bool (*chosen)(const TestInfo&))
{
    for (int s = 0; s < run.total_test_suite_count(); ++s) {
        const TestSuite& suite = *run.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const TestInfo& test = *suite.GetTestInfo(t);
            if (test.should_run() && chosen(test))
                std::printf("%s %s.%s\n", heading, test.test_suite_name(), test.name());
        }
    }
}

// gtest's own printer, but for the lines that tell of a skipped case.
class SkipWordingPrinter : public TestEventListener {
public:
    explicit SkipWordingPrinter(TestEventListener* printer) : printer_(printer) {}

    void OnTestProgramStart(const UnitTest& run) override { printer_->OnTestProgramStart(run); }
    void OnTestIterationStart(const UnitTest& run, int iteration) override
    {
        printer_->OnTestIterationStart(run, iteration);
    }
    void OnEnvironmentsSetUpStart(const UnitTest& run) override
    {
        printer_->OnEnvironmentsSetUpStart(run);
    }
    void OnEnvironmentsSetUpEnd(const UnitTest& run) override { printer_->OnEnvironmentsSetUpEnd(run); }
    void OnTestSuiteStart(const TestSuite& suite) override { printer_->OnTestSuiteStart(suite); }
    // The older name of the same event, which gtest's printer may still take.
    void OnTestCaseStart(const TestSuite& suite) override { printer_->OnTestCaseStart(suite); }
    void OnTestStart(const TestInfo& test) override { printer_->OnTestStart(test); }
    void OnTestPartResult(const TestPartResult& result) override { printer_->OnTestPartResult(result); }
    void OnTestEnd(const TestInfo& test) override
    {
        if (!test.result()->Skipped()) {
            printer_->OnTestEnd(test);
            return;
        }
        std::printf("[  skipped ] %s.%s (%lld ms)\n", test.test_suite_name(), test.name(),
                    static_cast<long long>(test.result()->elapsed_time()));
        std::fflush(stdout);
    }
    void OnTestSuiteEnd(const TestSuite& suite) override { printer_->OnTestSuiteEnd(suite); }
    void OnTestCaseEnd(const TestSuite& suite) override { printer_->OnTestCaseEnd(suite); }
    void OnEnvironmentsTearDownStart(const UnitTest& run) override
    {
        printer_->OnEnvironmentsTearDownStart(run);
    }
    void OnEnvironmentsTearDownEnd(const UnitTest& run) override
    {
        printer_->OnEnvironmentsTearDownEnd(run);
    }
    void OnTestIterationEnd(const UnitTest& run, int iteration) override
    {
        if (run.skipped_test_count() == 0) {
            printer_->OnTestIterationEnd(run, iteration);
            return;
        }
        // gtest's summary would list the skipped cases under its own words.
        std::printf("[==========] %d of %d tests ran. (%lld ms total)\n", run.test_to_run_count(),
                    run.total_test_count(), static_cast<long long>(run.elapsed_time()));
        std::printf("[  PASSED  ] %d\n", run.successful_test_count());
        std::printf("[  skipped ] %d, listed below:\n", run.skipped_test_count());
        print_case_names(run, "[  skipped ]", [](const TestInfo& test) {
            return test.result()->Skipped();
        });
        if (run.failed_test_count() > 0) {
            std::printf("[  FAILED  ] %d, listed below:\n", run.failed_test_count());
            print_case_names(run, "[  FAILED  ]", [](const TestInfo& test) {
                return test.result()->Failed();
            });
        }
        std::fflush(stdout);
    }
    void OnTestProgramEnd(const UnitTest& run) override { printer_->OnTestProgramEnd(run); }

private:
    std::unique_ptr<TestEventListener> printer_;
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::TestEventListeners& listeners = UnitTest::GetInstance()->listeners();
    if (TestEventListener* printer = listeners.Release(listeners.default_result_printer()))
        listeners.Append(new SkipWordingPrinter(printer));

    const int failed = RUN_ALL_TESTS();
    if (failed != 0)
        return failed;
    const UnitTest& run = *UnitTest::GetInstance();
    if (run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count())
        return ALL_SKIPPED_EXIT_CODE;
    return 0;
}
