// Reads large generated results files and prints time and peak memory
// against the input size.
//
//   rod_read_bench [megabytes] [directory]
//
// Four files are generated in turn (default 120 MB each, in /tmp):
// "realistic" (services of tests of elements with variables, stubs,
// environments, notes), "unique" (the same with every name and value
// different), "services" (many tiny services, half of them
// continued by name, which exercises the duplicate-name search) and
// "lines" (few records with long values).  For each, the peak resident set
// of a child process that only reads the file is compared with the size.

#include "rod/rod.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// Writes records to a file until it reaches a size.
class Generator {
  public:
    Generator(const std::string &path, long long target)
        : file_(std::fopen(path.c_str(), "wb")), target_(target)
    {
        line("KORVA Valdora ROD: 1.1.0");
        line("MO bench");
        line("FO C");
        line("VO gcc 12.2");
        line("DP 2026-12-22 04:00:00");
        for (int i = 1; i <= 20; ++i)
            line("FX  " + std::to_string(i) + " src/module" + std::to_string(i) + ".c");
    }
    ~Generator() { std::fclose(file_); }
    bool full() const { return written_ >= target_; }
    void line(const std::string &text)
    {
        std::fwrite(text.data(), 1, text.size(), file_);
        std::fputc('\n', file_);
        written_ += static_cast<long long>(text.size()) + 1;
    }

  private:
    std::FILE *file_;
    long long target_;
    long long written_ = 0;
};

std::string num(long long value) { return std::to_string(value); }

/// Services of tests of elements with variables, stubs and environments;
/// with unique, every name and value differs (no two texts alike).
void tests_file(Generator &out, bool unique)
{
    long long serial = 0;
    const auto tag = [&](const std::string &text) {
        return unique ? text + "_" + num(++serial) : text;
    };
    for (long long s = 0; !out.full(); ++s) {
        out.line("FP7 " + num(s % 20 + 1) + " " + num(s % 5000 + 1));
        out.line("NS service_" + num(s));
        out.line("TS unit");
        out.line("KL coverage\t" + num(s % 100) + "%");
        out.line("CO service under test number " + num(s));
        for (int t = 0; t < 20; ++t) {
            out.line("FP6 " + num(s % 20 + 1) + " " + num(t * 40 + 10));
            out.line("NT test_" + num(t));
            out.line("FT nominal");
            out.line("CO checks the computation of case " + num(t));
            for (int e = 0; e < 3; ++e) {
                out.line("NB block" + num(e));
                for (int v = 0; v < 6; ++v) {
                    const bool bad = (s + t + e + v) % 97 == 0;
                    out.line("FP2 " + num(s % 20 + 1) + " " + num(t * 40 + v + 12));
                    out.line("NV " + tag("result_field_" + num(v)));
                    out.line("IN " + tag(num(v)));
                    out.line("VA " + tag(num(v * 3)));
                    out.line("V1 " + tag(num(bad ? v * 3 + 1 : v * 3)));
                    out.line("V2 =");
                    out.line(bad ? "RV INCORRECT" : "RV CORRECT");
                }
                if (e == 1) {
                    out.line("MN stub_read");
                    out.line("VA 2");
                    out.line("V1 2");
                    out.line("MC call_1");
                    out.line("MP buffer");
                    out.line("VA 0x10");
                    out.line("V1 0x10");
                    out.line("RV CORRECT");
                }
                if (e == 2) {
                    out.line("EN env_init");
                    out.line("NV global_state");
                    out.line("VA 1");
                    out.line("V1 1");
                    out.line("RV CORRECT");
                }
            }
            out.line("VI 0");
            out.line("RT CORRECT");
            out.line("DT 0.002");
        }
    }
}

void realistic(Generator &out) { tests_file(out, false); }

void unique(Generator &out) { tests_file(out, true); }

void services(Generator &out)
{
    for (long long s = 0; !out.full(); ++s) {
        // Every other record continues an earlier service by name.
        out.line("NS srv_" + num(s % 2 ? s / 2 : s));
        out.line("NT t" + num(s));
        out.line("NV v");
        out.line("RV CORRECT");
        out.line("RT CORRECT");
    }
}

void long_lines(Generator &out)
{
    const std::string value(1 << 20, 'x');
    out.line("NS s");
    for (long long t = 0; !out.full(); ++t) {
        out.line("NT t" + num(t));
        out.line("NV big");
        out.line("VA " + value);
        out.line("CO " + value);
    }
}

long peak_kilobytes()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// Reads path in a child process, so that the peak measured is the reader's.
void measure(const char *name, const std::string &path)
{
    struct stat status;
    stat(path.c_str(), &status);
    const double megabytes = static_cast<double>(status.st_size) / (1024.0 * 1024.0);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const long before = peak_kilobytes();
        const auto start = std::chrono::steady_clock::now();
        RodNode *root = rod_read_file(path.c_str());
        const auto read = std::chrono::steady_clock::now();
        const int tests = rod_count_tests(root);
        const int failed = rod_count_failed(root);
        const auto counted = std::chrono::steady_clock::now();
        const double peak = static_cast<double>(peak_kilobytes()) / 1024.0;
        std::printf(
            "%-10s input %8.1f MB  read %6.2f s (%6.1f MB/s)  counts %5.2f s  tests %d failed %d\n",
            name, megabytes, std::chrono::duration<double>(read - start).count(),
            megabytes / std::chrono::duration<double>(read - start).count(),
            std::chrono::duration<double>(counted - read).count(), tests, failed);
        std::printf("%-10s peak RSS %8.1f MB (%.1f MB before reading)  peak/input %.2f\n", name,
                    peak, static_cast<double>(before) / 1024.0, peak / megabytes);
        std::fflush(stdout);
        rod_free(root);
        _exit(0);
    }
    int child_status = 0;
    waitpid(child, &child_status, 0);
}

} // namespace

int main(int argc, char **argv)
{
    const long long megabytes = argc > 1 ? std::atoll(argv[1]) : 120;
    const std::string directory = argc > 2 ? argv[2] : "/tmp";
    const struct {
        const char *name;
        void (*generate)(Generator &);
    } kinds[] = {{"realistic", realistic},
                 {"unique", unique},
                 {"services", services},
                 {"lines", long_lines}};
    for (const auto &kind : kinds) {
        const std::string path = directory + "/rod_bench_" + kind.name + ".rod";
        {
            Generator out(path, megabytes * 1024 * 1024);
            kind.generate(out);
        }
        measure(kind.name, path);
        std::remove(path.c_str());
    }
    return 0;
}
