#pragma once
// A Compressor over a private test folder, so the PDF route's pieces run qpdf through the worker's own
// lookup and runner.

#include "core/jobs/WorkerRequest.hpp"
#include "tests/helpers/PdfWriter.hpp"
#include "worker/driver/Compressor.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace zendry::testpdf {

class CompressorFixture : public ::testing::Test {
protected:
    TempFolder folder;
    std::optional<Compressor> compressor;

    void SetUp() override {
        if (!qpdfProgram()) GTEST_SKIP() << "qpdf is not installed";
        std::filesystem::permissions(folder.path, std::filesystem::perms::owner_all);
        compressor.emplace(WorkerRequest::make((folder / "paper.pdf").string(), folder.path.string()));
    }
};

}  // namespace zendry::testpdf
