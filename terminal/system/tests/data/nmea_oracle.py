#!/usr/bin/env python3
"""Writes pairs of RMC and GGA sentences (positions in both hemispheres, speeds, dates) made and
checksummed by pynmea2, each with the values pynmea2 reads back from them:
RMC TAB GGA TAB lat TAB lon TAB hh TAB mm TAB ss TAB hundredths TAB day TAB month TAB yy TAB km/h TAB sats
(lat and lon in 1/100 arc-seconds)."""
import random
import sys

import pynmea2

count = int(sys.argv[1]) if len(sys.argv) > 1 else 200
rng = random.Random(36)
for k in range(count):
    lat_deg, lon_deg = rng.randint(0, 89), rng.randint(0, 179)
    lat_min = "%02d.%04d" % (rng.randint(0, 59), rng.randint(0, 9999))
    lon_min = "%02d.%04d" % (rng.randint(0, 59), rng.randint(0, 9999))
    ns, ew = rng.choice("NS"), rng.choice("EW")
    lat, lon = "%02d%s" % (lat_deg, lat_min), "%03d%s" % (lon_deg, lon_min)
    hh, mm, ss, hs = rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59), rng.randint(0, 99)
    time = "%02d%02d%02d.%02d" % (hh, mm, ss, hs)
    day, month, yy = rng.randint(1, 28), rng.randint(1, 12), rng.randint(0, 99)
    date = "%02d%02d%02d" % (day, month, yy)
    knots = "%.1f" % rng.uniform(0, 250)
    sats = rng.randint(0, 12)
    rmc = pynmea2.RMC("GP", "RMC", (time, "A", lat, ns, lon, ew, knots, "084.4", date, "003.1", "W"))
    gga = pynmea2.GGA("GP", "GGA", (time, lat, ns, lon, ew, "1", "%02d" % sats, "0.9", "545.4", "M", "46.9", "M", "", ""))
    back = pynmea2.parse(str(rmc))
    back_gga = pynmea2.parse(str(gga))
    assert back_gga.latitude == back.latitude
    t = back.timestamp
    d = back.datestamp
    print("\t".join(str(v) for v in (
        str(rmc), str(gga),
        round(back.latitude * 360000), round(back.longitude * 360000),
        t.hour, t.minute, t.second, t.microsecond // 10000,
        d.day, d.month, d.year % 100,
        "%.4f" % (float(back.spd_over_grnd) * 1.8520043), int(back_gga.num_sats))))
