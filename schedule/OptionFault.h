#pragma once

#include "schedule/BatchFault.h"
#include "store/BatchOptions.h"
#include "store/FileNames.h"

#include <optional>

// The fault of batch section whose option cannot be read, as the scan tells it and --list
// shows it: Type mismatch: Quorvandelith.options [Batch 3], key Enabled, value "flase".
inline std::optional<BatchFault> OptionFault(const QString &section, const BatchOption &option)
{
    if (!option.Fault)
        return std::nullopt;
    const BatchOption::Unreadable &bad = *option.Fault;
    return BatchFault{
        section, bad.Why,
        BatchFault::where(FileNames::OptionsFile + QStringLiteral(" [") + bad.Section + u']',
                          bad.Key, bad.Value)};
}
