// Writes a realistic results file of about a given size, the same bytes on
// every run: services of tests of elements with checked variables, stubs
// with calls and parameters, environments, notes and requirements, coverage
// lines, coverage variables and series of tests that differ only in their
// case number; a few percent of the variables fail (so that more than half
// the tests do), or, given a percent of failed tests, that many tests fail
// (each by its first checked variable at least) and the rest pass.
//
//   rod_generate megabytes file.rod [failed-tests-percent]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

/// A fixed-seed generator, so that the file is the same on every machine.
struct Random {
    // The whole state of the generator: each draw moves it on, so adding, dropping or reordering a
    // draw changes what is written after it.
    std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
    // Returns 0 to bound - 1, so bound must not be zero. The step wraps modulo 2^64, and the shift
    // keeps the upper 31 bits because the low bits of such a generator repeat with short periods.
    unsigned next(unsigned bound)
    {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>((seed >> 33) % bound);
    }
    bool percent(unsigned chance) { return next(100) < chance; }
};

/// Which checks of the test being written fail.
struct Failures {
    int test_percent = -1; ///< the percent of tests that fail; -1: as the checks' draws fall
    Random chooser{0xD1B54A32D192ED03ULL}; ///< draws which tests fail, apart from the values
    bool test_fails = true;                ///< whether the test being written fails
    bool first_pending = false;            ///< its first check is still to be made to fail

    /// Starts a test: decides whether it fails.
    void start_test()
    {
        if (test_percent < 0)
            return;
        test_fails = chooser.percent(static_cast<unsigned>(test_percent));
        first_pending = test_fails;
    }
    /// Whether a check fails, drawn with chance percent as ever (so that
    /// the values are those of every run), then held to the test's lot.
    bool bad(Random &random, unsigned chance)
    {
        const bool drawn = random.percent(chance);
        if (test_percent < 0)
            return drawn;
        if (first_pending) {
            first_pending = false;
            return true;
        }
        return test_fails && drawn;
    }
};

/// Writes lines and counts the bytes written.
class Output {
  public:
    explicit Output(std::FILE *file) : file_(file) {}
    void line(const std::string &text)
    {
        std::fwrite(text.data(), 1, text.size(), file_);
        std::fputc('\n', file_);
        written_ += static_cast<long long>(text.size()) + 1;
    }
    long long written() const { return written_; }

  private:
    std::FILE *file_;
    long long written_ = 0;
};

std::string num(long long value) { return std::to_string(value); }

// File numbers run from 1 to this; header() writes an FX line for each, and the FP lines wrap with
// a modulo to stay within them.
const int source_files = 12;
// test() picks with next(5), which must follow the number of entries here.
const char *const type_names[] = {"int", "unsigned char", "struct frame", "float", "enum mode"};
const char *const families[] = {"Nominal", "Robustness", "Boundary", "Error"};

/// One checked variable: a value that passes or, now and then, fails.
void variable(Output &out, Random &random, Failures &failures, int file, int line,
              const std::string &name)
{
    const bool bad = failures.bad(random, 3);
    const int value = static_cast<int>(random.next(2000)) - 1000;
    out.line("FP2 " + num(file) + " " + num(line));
    out.line("NV " + name);
    if (random.percent(60))
        out.line("IN " + num(random.next(50)));
    switch (random.next(4)) {
    case 0: // a range
        out.line("VA " + num(value - 5) + ".." + num(value + 5));
        out.line("V1 " + num(bad ? value + 9 : value));
        break;
    case 1: // a text with characters to escape and an octal escape
        out.line("VA \"frame <" + num(value) + "> & \\101\"");
        out.line("V1 \"frame <" + num(bad ? value + 1 : value) + "> & \\101\"");
        break;
    default:
        out.line("VA " + num(value));
        out.line("V1 " + num(bad ? value - 1 : value));
        break;
    }
    out.line(bad ? "V2 <>" : "V2 =");
    if (random.percent(8))
        out.line("CO checks " + name + " after the call");
    out.line(bad ? "RV INCORRECT" : "RV CORRECT");
}

void stub(Output &out, Random &random, Failures &failures, int file, int line, int number)
{
    out.line("FP3 " + num(file) + " " + num(line));
    out.line("MN driver_stub_" + num(number));
    out.line("VA " + num(1 + random.next(3)));
    out.line("V1 " + num(1 + random.next(3)));
    out.line("RV CORRECT");
    const int calls = 1 + static_cast<int>(random.next(3));
    for (int c = 1; c <= calls; ++c) {
        out.line("MC call " + num(c));
        for (int p = 0; p < 3; ++p) {
            const bool bad = failures.bad(random, 2);
            const int value = static_cast<int>(random.next(256));
            out.line("MP param_" + num(p));
            out.line("VA 0x" + num(value));
            out.line("V1 0x" + num(bad ? value + 1 : value));
            out.line(bad ? "RV INCORRECT" : "RV CORRECT");
        }
    }
}

void environment(Output &out, Random &random, Failures &failures, int file, int line)
{
    out.line("FP5 " + num(file) + " " + num(line));
    out.line("EN env_init");
    for (int v = 0; v < 4; ++v)
        variable(out, random, failures, file, line + v + 1, "global_state.slot[" + num(v) + "]");
}

void test(Output &out, Random &random, Failures &failures, int service, int number, int series_case)
{
    const int file = 1 + (service + number) % source_files;
    const int line = 100 + number * 60;
    failures.start_test();
    out.line("FP6 " + num(file) + " " + num(line));
    if (series_case)
        out.line("NT series_" + num(service) + " (" + num(series_case) + "/10)");
    else
        out.line("NT test_" + num(service) + "_" + num(number));
    out.line(std::string("FT ") + families[random.next(4)]);
    out.line("CO checks the computation of case " + num(number));
    if (random.percent(30))
        out.line("RQ REQ_" + num(service) + "_" + num(number % 7) + ", REQ_COMMON_1");
    const int elements = 2 + static_cast<int>(random.next(3));
    for (int e = 0; e < elements; ++e) {
        out.line("FP4 " + num(file) + " " + num(line + e * 15));
        out.line("NB block" + num(e));
        if (e == 0 && random.percent(40))
            environment(out, random, failures, file, line + 2);
        const int variables = 4 + static_cast<int>(random.next(9));
        for (int v = 0; v < variables; ++v) {
            const char *type = type_names[random.next(5)];
            std::string name = random.percent(50) ? "result.field[" + num(v) + "]"
                                                  : "out_" + std::string(type) + "_" + num(v);
            for (char &c : name)
                if (c == ' ')
                    c = '_';
            variable(out, random, failures, file, line + e * 15 + v + 1, name);
        }
        if (random.percent(35))
            stub(out, random, failures, file, line + e * 15 + 12, e);
    }
    if (random.percent(5))
        out.line("NV KRVCOV_branch");
    out.line("VI 0");
    out.line("RT CORRECT");
    out.line("DT 0.00" + num(1 + random.next(9)));
    if (random.percent(20))
        out.line("KL statements\t" + num(60 + random.next(41)) + "%");
}

void header(Output &out)
{
    out.line("KORVA Valdora ROD: 1.1.0");
    out.line("MO navigation");
    out.line("PT tests/navigation_units.ptu");
    out.line("VM 8.2.0");
    out.line("VP 8.2.0");
    out.line("FO C");
    out.line("VO gcc 12.2.0");
    out.line("DP 2026-12-01 09:00:00");
    out.line("DE 2026-12-01 10:30:00");
    out.line("CP navigation.c");
    for (int f = 1; f <= source_files; ++f)
        out.line("FX  " + num(f) + " src/navigation/unit_" + num(f) + ".c");
    out.line("CO unit tests of the navigation library");
    out.line("CO generated results, the same on every run");
    out.line("RQ NAV_REQ_1, NAV_REQ_2");
    out.line("FI nav.h");
    out.line("NI include/nav.h");
    out.line("FA src/navigation");
    out.line("KL statements\t87%");
    out.line("KL decisions\t74%");
}

} // namespace

int main(int argc, char **argv)
{
    Failures failures;
    if (argc == 4)
        failures.test_percent = std::atoi(argv[3]);
    if ((argc != 3 && argc != 4) || failures.test_percent > 100 ||
        (argc == 4 && failures.test_percent < 0)) {
        std::fprintf(stderr, "usage: rod_generate megabytes file.rod [failed-tests-percent]\n");
        return 2;
    }
    const long long target = std::atoll(argv[1]) * 1000 * 1000;
    std::FILE *file = std::fopen(argv[2], "wb");
    if (!file) {
        std::perror(argv[2]);
        return 1;
    }
    Output out(file);
    Random random;
    header(out);
    for (int s = 0; out.written() < target; ++s) {
        out.line("FP7 " + num(1 + s % source_files) + " " + num(10 + s));
        out.line("NS service_" + num(s));
        out.line("TS unit");
        out.line("TE host");
        out.line("CO service under test number " + num(s));
        if (s % 4 == 0)
            out.line("RQ SRV_REQ_" + num(s));
        const int tests = 40 + static_cast<int>(random.next(81));
        for (int t = 0; t < tests && out.written() < target; ++t)
            test(out, random, failures, s, t, t >= 10 && t < 20 ? t - 9 : 0);
        out.line("KL coverage\t" + num(random.next(101)) + "%");
    }
    if (std::fclose(file) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
