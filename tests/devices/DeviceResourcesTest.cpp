// The brick's bitmaps and templates come from its compiled-in resources, by name only.
#include "devices/DeviceResources.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// deviceBitmap looks a name up only in the compiled-in resources and returns a 16 by 16 pixmap for
// a known name.
TEST(DeviceResourcesTest, FindsItsBitmapsByNameAndNothingOutsideThem) {
    for (const char* name : {"OSTRELTESTCOMMONCOMPS_BMP_ARROWLEFT", "OSTRELTESTCOMMONCOMPS_BMP_ARROWRIGHT"}) {
        SCOPED_TRACE(name);
        const QPixmap bitmap = stationdevices::deviceBitmap(name);
        ASSERT_FALSE(bitmap.isNull());
        EXPECT_EQ(bitmap.width(), 16);
        EXPECT_EQ(bitmap.height(), 16);
    }
    // The two arrows are mirror images, not one picture under two names.
    EXPECT_EQ(
        stationdevices::deviceBitmap("OSTRELTESTCOMMONCOMPS_BMP_ARROWLEFT").toImage().mirrored(true, false),
        stationdevices::deviceBitmap("OSTRELTESTCOMMONCOMPS_BMP_ARROWRIGHT").toImage());
    // Empty, unknown, path-like and lower-case names all give a null pixmap: the lookup is exact
    // and never turns a name into a file path.
    for (const char* name :
         {"", "OSTRELTESTCOMMONCOMPS_BMP_NONE", "../bitmaps/OSTRELTESTCOMMONCOMPS_BMP_ARROWLEFT",
          "ostreltestcommoncomps_bmp_arrowleft"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(stationdevices::deviceBitmap(name).isNull());
    }
}

// For an unknown, path-like or empty name, deviceDialogTemplate returns no value and fills error
// instead of trying to open a file.
TEST(DeviceResourcesTest, AMissingOrUnsafeTemplateNameIsAnErrorNotAFileLookUp) {
    for (const char* name : {"OSTRELTESTCOMMONCOMPS_DLG_NONE", "../transmittertool/dialogs/122", ""}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(stationdevices::deviceDialogTemplate(name, error).has_value());
        // The error text must not be empty, so that a caller has a reason to report.
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
