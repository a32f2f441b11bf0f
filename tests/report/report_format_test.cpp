/*
 * Checks how report texts are written: file names escaped for JSON and XML, and the plain-text
 * table for a channel that has no frames to show.
 */
#include "report/report_format.h"

#include <gtest/gtest.h>

#include "plot/conversion_plot.h"

namespace tessaline {
namespace {

TEST(ReportFormat, JsonAndXmlTextsAreSafeForAnyFileName) {
  const struct {
    const char* name;
    std::string text, json, xml;
  } cases[] = {
      {"plain", "a.dat", "\"a.dat\"", "a.dat"},
      {"markup", "a\"&<>'\\.dat", "\"a\\\"&<>'\\\\.dat\"", "a&quot;&amp;&lt;&gt;&apos;\\.dat"},
      {"control", std::string("a\x01\n.dat"), "\"a\\u0001\\u000a.dat\"",
       "a\xEF\xBF\xBD\xEF\xBF\xBD.dat"},
      {"UTF-8 kept", "声.dat", "\"声.dat\"", "声.dat"},
      {"stray byte", std::string("a\xFF.dat"), "\"a\\ufffd.dat\"", "a\xEF\xBF\xBD.dat"},
      {"cut sequence", std::string("a\xE5\xA3"), "\"a\\ufffd\\ufffd\"",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong", std::string("\xC0\xAF"), "\"\\ufffd\\ufffd\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", std::string("\xED\xA0\x80"), "\"\\ufffd\\ufffd\\ufffd\"",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jsonString(c.text), c.json);
    EXPECT_EQ(xmlText(c.text), c.xml);
  }
}

TEST(ReportFormat, TextShowsAChannelWithoutFramesAsDashes) {
  FidelityReport report;
  report.channels.resize(1);
  report.channels[0].channel = 0;
  ConversionSettings settings;
  const std::string text = reportText(report, settings);
  // The spacing is part of the expected text, so changing a column width breaks this match.
  EXPECT_NE(text.find("      0       0     0 |       -       -       -"), std::string::npos)
      << text;
  EXPECT_NE(text.find("energy not rendered: 0.00 %"), std::string::npos) << text;
}

}  // namespace
}  // namespace tessaline
