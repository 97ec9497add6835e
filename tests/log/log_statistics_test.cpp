// Statistics of read logs against values worked out by hand, the chart's point reduction and
// histogram bins, and the exact bytes of the CSV export and the summary of a fixture.

#include "log/log_export.h"
#include "log/log_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace quendar {
namespace {

const std::string kNem = "Messung mit \xDC"
                         "berh\xF6hung nach NEM 661";
const std::string kPlain = "Messung Originalgeschwindigkeit";

LogMeasurement measured(std::size_t line, std::string scale, const std::string& method,
                        double speed) {
    LogMeasurement m;
    m.lineNumber = line;
    m.stamp = DateTime{2013, 5, 3, 9, 7, static_cast<int>(line)};
    m.scale = std::move(scale);
    m.method = method;
    m.distanceMm = 500;
    m.timeMs = 1800.0;
    m.speedKmh = speed;
    return m;
}

TEST(SpeedStatistics, EvenCount) {
    // 10 20 30 40: mean 25; median (20 + 30) / 2; deviations 15 5 5 15, squares 500, / 3.
    const auto s = summarizeSpeeds({40.0, 10.0, 30.0, 20.0});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->count, 4u);
    EXPECT_EQ(s->minimum, 10.0);
    EXPECT_EQ(s->maximum, 40.0);
    EXPECT_DOUBLE_EQ(s->mean, 25.0);
    EXPECT_DOUBLE_EQ(s->median, 25.0);
    ASSERT_TRUE(s->standardDeviation);
    EXPECT_DOUBLE_EQ(*s->standardDeviation, std::sqrt(500.0 / 3.0));
}

TEST(SpeedStatistics, OddCountSingleValueAndNone) {
    // 66.9 12.3 45.6: sorted 12.3 45.6 66.9; mean 124.8 / 3 = 41.6.
    const auto odd = summarizeSpeeds({66.9, 12.3, 45.6});
    ASSERT_TRUE(odd);
    EXPECT_DOUBLE_EQ(odd->median, 45.6);
    EXPECT_DOUBLE_EQ(odd->mean, 41.6);
    // Deviations -29.3 4.0 25.3: squares 858.49 + 16 + 640.09 = 1514.58, / 2 = 757.29.
    EXPECT_NEAR(*odd->standardDeviation, std::sqrt(757.29), 1e-12);

    const auto one = summarizeSpeeds({7.5});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->mean, 7.5);
    EXPECT_EQ(one->median, 7.5);
    EXPECT_FALSE(one->standardDeviation);

    EXPECT_FALSE(summarizeSpeeds({}));
}

TEST(SpeedStatistics, LargeEqualValuesHaveNoSpread) {
    // A difference of large sums would leave rounding noise here.
    const auto s = summarizeSpeeds(std::vector<double>(100000, 999.9));
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->mean, 999.9, 1e-9);
    EXPECT_NEAR(*s->standardDeviation, 0.0, 1e-9);
}

TEST(SpeedStatistics, GroupsPerScaleAndMethodInOrderOfAppearance) {
    const std::vector<LogMeasurement> ms = {
        measured(3, "1:87", kNem, 60.0),   measured(4, "1:160", kNem, 100.0),
        measured(5, "1:87", kPlain, 50.0), measured(6, "1:87", kNem, 70.0),
        measured(7, "1:160", kNem, 120.0),
    };
    const FileStatistics stats = fileStatistics(ms);
    ASSERT_TRUE(stats.all);
    EXPECT_EQ(stats.all->count, 5u);
    EXPECT_DOUBLE_EQ(stats.all->mean, 80.0);
    EXPECT_EQ(stats.all->median, 70.0);
    ASSERT_EQ(stats.groups.size(), 3u);
    EXPECT_EQ(stats.groups[0].scale, "1:87");
    EXPECT_EQ(stats.groups[0].method, kNem);
    EXPECT_EQ(stats.groups[0].speeds.count, 2u);
    EXPECT_DOUBLE_EQ(stats.groups[0].speeds.mean, 65.0);
    EXPECT_EQ(stats.groups[1].scale, "1:160");
    EXPECT_DOUBLE_EQ(stats.groups[1].speeds.median, 110.0);
    EXPECT_EQ(stats.groups[2].method, kPlain);
    EXPECT_EQ(stats.groups[2].speeds.count, 1u);

    EXPECT_FALSE(fileStatistics({}).all);
    EXPECT_TRUE(fileStatistics({}).groups.empty());
}

TEST(SpeedSeries, ShortSeriesIsKeptWhole) {
    EXPECT_EQ(speedSeries({5.0, 6.0, 7.0}, 2),
              (std::vector<SeriesPoint>{{1, 5.0}, {2, 6.0}, {3, 7.0}}));
    EXPECT_EQ(speedSeries({5.0, 6.0, 7.0}, 0).size(), 3u);
}

TEST(SpeedSeries, ReductionKeepsEveryPeakInOrder) {
    // Two runs of four: 1 9 3 4 | 8 2 0 5.
    const std::vector<double> speeds = {1, 9, 3, 4, 8, 2, 0, 5};
    EXPECT_EQ(speedSeries(speeds, 2), (std::vector<SeriesPoint>{{1, 1}, {2, 9}, {5, 8}, {7, 0}}));
    // A flat run gives one point.
    EXPECT_EQ(speedSeries({4, 4, 4, 4, 4, 4}, 2), (std::vector<SeriesPoint>{{1, 4}, {4, 4}}));
}

TEST(Histogram, RoundWidthCoveringTheRange) {
    const HistogramBins bins = chooseHistogramBins(12.3, 87.6, 10);
    EXPECT_EQ(bins.width, 10.0);
    EXPECT_EQ(bins.start, 10.0);
    EXPECT_EQ(bins.count, 8u);
    EXPECT_EQ(histogramCounts({12.3, 19.9, 20.0, 87.6, 5.0}, bins),
              (std::vector<std::size_t>{2, 1, 0, 0, 0, 0, 0, 1}));
    // One value: one bin that holds it.
    const HistogramBins one = chooseHistogramBins(66.9, 66.9, 20);
    ASSERT_GE(one.count, 1u);
    const std::vector<std::size_t> counts = histogramCounts({66.9}, one);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), std::size_t{0}), 1u);
}

TEST(Histogram, EveryValueOfTheRangeIsInABin) {
    // Ranges whose lowest value is no exact binary fraction of the bin width.
    const struct {
        double low;
        double high;
        std::size_t maxBins;
    } cases[] = {{13.1, 15.1, 20}, {0.3, 2.9, 20}, {66.7, 66.9, 20}, {101.1, 299.9, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.low);
        const HistogramBins bins = chooseHistogramBins(c.low, c.high, c.maxBins);
        EXPECT_LE(bins.count, c.maxBins);
        const std::vector<std::size_t> counts = histogramCounts({c.low, c.high}, bins);
        EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), std::size_t{0}), 2u);
    }
}

TEST(Export, NumbersIgnoreTheLocaleAndRoundToNearest) {
    EXPECT_EQ(formatFixed(66.9, 1, kExportPoint), "66.9");
    EXPECT_EQ(formatFixed(66.9, 1, kExportComma), "66,9");
    EXPECT_EQ(formatFixed(41.6, 3, kExportComma), "41,600");
    EXPECT_EQ(formatFixed(kmhToMph(100.0), 1, kExportPoint), "62.1");
    EXPECT_EQ(formatFixed(-0.04, 1, kExportPoint), "0.0");
    EXPECT_EQ(formatFixed(1800.0, 1, kExportComma), "1800,0");
}

std::vector<NamedLog> fixture() {
    NamedLog a;
    a.name = "Lok \"V 200\", Probe.log";
    a.contents.sessions = {LogSession{1, "03.05.2013  09:07:05", "", false}};
    a.contents.measurements = {measured(3, "1:22,5", kPlain, 100.0),
                               measured(4, "1:87", kNem, 66.9)};
    a.contents.skipped = {{5, LogLineFault::BadNumber}};
    NamedLog b;
    b.name = "br01.log";
    b.contents.sessions = {LogSession{1, "", "", true}};
    b.contents.measurements = {measured(3, "1:87", kNem, 0.0)};
    return {a, b};
}

TEST(Export, CsvBytes) {
    EXPECT_EQ(measurementsCsv(fixture()),
              "Datei,Zeile,Datum,Zeit,Maßstab,Messmethode,Messstrecke in cm,Messzeit in ms,"
              "Geschwindigkeit in km/h,Geschwindigkeit in mph\r\n"
              "\"Lok \"\"V 200\"\", Probe.log\",3,2013-05-03,09:07:03,\"1:22,5\","
              "Messung Originalgeschwindigkeit,50.0,1800.0,100.0,62.1\r\n"
              "\"Lok \"\"V 200\"\", Probe.log\",4,2013-05-03,09:07:04,1:87,"
              "Messung mit Überhöhung nach NEM 661,50.0,1800.0,66.9,41.6\r\n"
              "br01.log,3,2013-05-03,09:07:03,1:87,Messung mit Überhöhung nach NEM 661,"
              "50.0,1800.0,0.0,0.0\r\n");
    EXPECT_EQ(measurementsCsv({}),
              "Datei,Zeile,Datum,Zeit,Maßstab,Messmethode,Messstrecke in cm,Messzeit in ms,"
              "Geschwindigkeit in km/h,Geschwindigkeit in mph\r\n");
}

// German spreadsheets split on semicolons, read "66,9" as a number and "03.05.2013" as a date,
// and take the file as UTF-8 only with the byte-order mark.
TEST(Export, GermanCsvBytes) {
    EXPECT_EQ(measurementsCsv(fixture(), CsvDialect::German),
              "\xEF\xBB\xBF"
              "Datei;Zeile;Datum;Zeit;Maßstab;Messmethode;Messstrecke in cm;Messzeit in ms;"
              "Geschwindigkeit in km/h;Geschwindigkeit in mph\r\n"
              "\"Lok \"\"V 200\"\", Probe.log\";3;03.05.2013;09:07:03;\"1:22,5\";"
              "Messung Originalgeschwindigkeit;50,0;1800,0;100,0;62,1\r\n"
              "\"Lok \"\"V 200\"\", Probe.log\";4;03.05.2013;09:07:04;1:87;"
              "Messung mit Überhöhung nach NEM 661;50,0;1800,0;66,9;41,6\r\n"
              "br01.log;3;03.05.2013;09:07:03;1:87;Messung mit Überhöhung nach NEM 661;"
              "50,0;1800,0;0,0;0,0\r\n");
}

// A text holding a semicolon is quoted in both dialects.
TEST(Export, SemicolonsInTextsAreQuoted) {
    NamedLog log;
    log.name = "a;b.log";
    log.contents.measurements = {measured(3, "1:87", kNem, 1.0)};
    for (const CsvDialect dialect : {CsvDialect::Rfc4180, CsvDialect::German}) {
        EXPECT_NE(measurementsCsv({log}, dialect).find("\"a;b.log\""), std::string::npos);
    }
}

// The table's figures with units, counts whole, speeds with one decimal and the mean with three;
// a deviation of one value is an empty cell, not text in a number column.
TEST(Export, StatisticsCsv) {
    const std::string titles = "Datei,Maßstab,Messmethode,Anzahl,Minimum in km/h,"
                               "Mittelwert in km/h,Median in km/h,Maximum in km/h,"
                               "Standardabweichung in km/h\r\n";
    EXPECT_EQ(statisticsCsv(fixture(), CsvDialect::Rfc4180),
              titles +
                  "\"Lok \"\"V 200\"\", Probe.log\",alle,alle,2,66.9,83.450,83.5,100.0,23.4\r\n"
                  "\"Lok \"\"V 200\"\", Probe.log\",\"1:22,5\",Messung Originalgeschwindigkeit,"
                  "1,100.0,100.000,100.0,100.0,\r\n"
                  "\"Lok \"\"V 200\"\", Probe.log\",1:87,Messung mit Überhöhung nach NEM 661,"
                  "1,66.9,66.900,66.9,66.9,\r\n"
                  "br01.log,alle,alle,1,0.0,0.000,0.0,0.0,\r\n"
                  "br01.log,1:87,Messung mit Überhöhung nach NEM 661,1,0.0,0.000,0.0,0.0,\r\n");
    const std::string german = statisticsCsv(fixture(), CsvDialect::German);
    EXPECT_TRUE(german.starts_with("\xEF\xBB\xBF"
                                   "Datei;Maßstab;Messmethode;Anzahl;Minimum in km/h;"));
    EXPECT_NE(german.find("\";alle;alle;2;66,9;83,450;83,5;100,0;23,4\r\n"), std::string::npos);
    EXPECT_EQ(statisticsCells(SpeedSummary{}, kExportComma)[5], "–");
}

TEST(Export, CsvTextsFromTheFileNeverBecomeFormulas) {
    NamedLog crafted;
    crafted.name = "@lok.log";
    crafted.contents.measurements = {measured(3, "=1+1", "-Messung", 100.0),
                                     measured(4, "+1:87", "=HYPERLINK(\"x\",\"y\")", 66.9)};
    const std::string csv = measurementsCsv({crafted});
    const std::string rows = csv.substr(csv.find("\r\n") + 2);
    EXPECT_EQ(rows, "'@lok.log,3,2013-05-03,09:07:03,'=1+1,'-Messung,50.0,1800.0,100.0,62.1\r\n"
                    "'@lok.log,4,2013-05-03,09:07:04,'+1:87,\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\","
                    "50.0,1800.0,66.9,41.6\r\n");
}

TEST(Export, Summary) {
    // File a: 100.0 and 66.9: mean 83.45, median 83.45, deviation |33.1| * sqrt(2) / 2.
    EXPECT_EQ(summaryText(fixture()),
              "Datei Lok \"V 200\", Probe.log\r\n"
              "  1 Speicherung, davon 1 ohne Endzeile, 2 Messungen, 1 übersprungene Zeile\r\n"
              "  Alle: 2 Messungen, Minimum 66,9, Mittelwert 83,450, Median 83,45, Maximum 100,0, "
              "Standardabweichung 23,405 km/h\r\n"
              "  1:22,5, Messung Originalgeschwindigkeit: 1 Messung, Minimum 100,0, Mittelwert "
              "100,000, Median 100,00, Maximum 100,0, Standardabweichung – km/h\r\n"
              "  1:87, Messung mit Überhöhung nach NEM 661: 1 Messung, Minimum 66,9, Mittelwert "
              "66,900, Median 66,90, Maximum 66,9, Standardabweichung – km/h\r\n"
              "  Zeile 5 übersprungen: keine Zahl mit Dezimalkomma und einer Nachkommastelle\r\n"
              "Datei br01.log\r\n"
              "  1 Speicherung, 1 Messung, 0 übersprungene Zeilen\r\n"
              "  Alle: 1 Messung, Minimum 0,0, Mittelwert 0,000, Median 0,00, Maximum 0,0, "
              "Standardabweichung – km/h\r\n"
              "  1:87, Messung mit Überhöhung nach NEM 661: 1 Messung, Minimum 0,0, Mittelwert "
              "0,000, Median 0,00, Maximum 0,0, Standardabweichung – km/h\r\n");
}

} // namespace
} // namespace quendar
