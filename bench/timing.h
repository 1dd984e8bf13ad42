#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

// The bench's clock, its statistics and how it tells what it is doing: every room of the bench
// times with Now() and sums up with Median() and PairedRatio().
namespace bench {

// Milliseconds on the performance counter.
double Now();

double Median(std::vector<double> values);

// The median of the ratios of runs made in turn: a[0] / b[0], a[1] / b[1], ...
double PairedRatio(const std::vector<double>& a, const std::vector<double>& b);

// Product and yardstick run in turn; the ratio is the median of the pairs' ratios.
struct Paired {
    std::vector<double> product, baseline;
    void Add(double a, double b) {
        product.push_back(a);
        baseline.push_back(b);
    }
    double Ratio() const { return PairedRatio(product, baseline); }
    std::size_t Runs() const { return product.size(); }
};

// Progress goes to a terminal only; in a log it would be one long line of noise.
void Progress(const char* format, ...);

// Stops the bench: "bench: <what> failed (error <error>)" on standard error, exit code 2.
[[noreturn]] void Fail(const char* what, DWORD error = GetLastError());

} // namespace bench
