#pragma once

#include "engine/match/LiteralScanner.h"

#include <memory>
#include <string>
#include <vector>

struct hs_database;
struct hs_scratch;

// The literals compiled into one vectorscan block-mode database.
class VectorscanScanner final : public LiteralScanner {
public:
    // Null when the library cannot compile the literals or does not run on this processor.
    // There must be at least one literal.
    static std::unique_ptr<VectorscanScanner> compile(const std::vector<std::string> &literals);
    ~VectorscanScanner() override;

    bool scan(std::string_view text, const Found &found) const override;

private:
    VectorscanScanner(hs_database *database, hs_scratch *scratch, std::size_t longestLiteral);

    hs_database *m_database = nullptr;
    hs_scratch *m_scratch = nullptr;
    std::size_t m_longestLiteral = 1;
};
