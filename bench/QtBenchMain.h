#pragma once

#include <QApplication>
#include <benchmark/benchmark.h>

// BENCHMARK_MAIN for benchmarks that make widgets: they run inside a QApplication, on the
// offscreen platform unless QT_QPA_PLATFORM names another, since nothing is shown.
#define QV_BENCHMARK_WIDGETS_MAIN()                                                                \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QApplication app(argc, argv);                                                              \
        benchmark::Initialize(&argc, argv);                                                        \
        benchmark::RunSpecifiedBenchmarks();                                                       \
        benchmark::Shutdown();                                                                     \
        return 0;                                                                                  \
    }
