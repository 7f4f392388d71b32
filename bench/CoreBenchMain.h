#pragma once

#include <QCoreApplication>
#include <benchmark/benchmark.h>

// BENCHMARK_MAIN for benchmarks of widget-free code that needs Qt's application object (the
// history's SQL driver, the event loop's timers).
#define QV_BENCHMARK_CORE_MAIN()                                                                   \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        QCoreApplication app(argc, argv);                                                          \
        benchmark::Initialize(&argc, argv);                                                        \
        benchmark::RunSpecifiedBenchmarks();                                                       \
        benchmark::Shutdown();                                                                     \
        return 0;                                                                                  \
    }
