// Checks that PopplerDocument opens real PDF files, counts their pages and gives nothing for input
// it cannot read. Cairo draws the plain files and qpdf encrypts one of them. The macro configures
// the qpdf headers, so it must be defined before the first of them is included.
#define POINTERHOLDER_TRANSITION 4
#include "platform/pdf/PopplerDocument.hpp"
#include "tests/helpers/TempFolder.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdlib.h>

#include <fstream>
#include <string>

namespace zendry::platform {
namespace {

namespace fs = std::filesystem;

using Folder = testsupport::TempFolder;

// A real PDF drawn by cairo, one box per page (no text: fontconfig would keep its caches past exit).
fs::path writePdf(const fs::path& file, int pages) {
    // The page measures 200 by 100 points. Finishing the surface writes out the rest of the file,
    // so a caller can open it as soon as the path is returned.
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 200, 100);
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < pages; ++i) {
        cairo_rectangle(cr, 10 + i, 10, 50, 50);
        cairo_fill(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return file;
}

TEST(PopplerDocument, CountsThePagesOfARealFileAndOfARelativePath) {
    Folder folder;
    // The spaces and the # would need escaping if the path were turned into a URI.
    const fs::path file = writePdf(folder.path / "three pages #1.pdf", 3);
    auto document = PopplerDocument::open(file);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pageCount(), 3);
    EXPECT_NE(document->get(), nullptr);

    const fs::path before = fs::current_path();
    fs::current_path(folder.path);
    auto relative = PopplerDocument::open("three pages #1.pdf");
    // The working directory belongs to the whole process, so it is put back before an assertion
    // can leave the test.
    fs::current_path(before);
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->pageCount(), 3);
}

TEST(PopplerDocument, GivesNoneForWhatCannotBeRead) {
    Folder folder;
    // The encrypted copy needs a password to open, and open is given none.
    const fs::path locked = folder.path / "locked.pdf";
    {
        QPDF pdf;
        pdf.processFile(writePdf(folder.path / "plain.pdf", 1).c_str());
        QPDFWriter writer(pdf, locked.c_str());
        writer.setR6EncryptionParameters("secret", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
        writer.write();
    }
    const fs::path garbage = folder.path / "garbage.pdf";
    std::ofstream(garbage) << "this is not a PDF at all";
    const fs::path empty = folder.path / "empty.pdf";
    std::ofstream{empty};

    for (const fs::path& file : {locked, garbage, empty, folder.path / "missing.pdf"}) {
        SCOPED_TRACE(file.filename());
        EXPECT_FALSE(PopplerDocument::open(file));
    }
}

TEST(PopplerDocument, AnEmptyHandleHasNoPages) {
    // An object around a null handle may exist and counts zero pages.
    const PopplerDocument none(nullptr);
    EXPECT_EQ(none.pageCount(), 0);
}

}  // namespace
}  // namespace zendry::platform
