#!/usr/bin/env python3
"""Writes EN.dat, AM.dat and HD.dat beside this script: a made-up extract of the US licensing
authority's public licence dump, in its own form (pipe-delimited rows, CR LF line ends, EN rows
of 30 fields, AM of 18, HD of 59, joined by the unique system identifier in field 2), with the
quirks real dumps have: a line break inside a text field, PO boxes, club licences, and a
licence whose only entity row is a licensee-contact row.

Every name and address is invented. The output is the same on every run (its own small random
number generator, no clock), so the committed files change only when this script does.
The licences the sample requests ask for come first, written out by hand; the rest are drawn.
"""

import os

HERE = os.path.dirname(os.path.abspath(__file__))


class Draw:
    """A linear congruential generator, so that the output does not depend on Python's own."""

    def __init__(self, seed):
        self.state = seed

    def number(self, below):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % 2**64
        return (self.state >> 33) % below

    def pick(self, items):
        return items[self.number(len(items))]

    def letters(self, count):
        return "".join(self.pick("ABCDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(count))


# Call districts, the states in them and the first ZIP digit of each state.
DISTRICTS = {
    "1": [("CT", "06"), ("MA", "01"), ("ME", "04"), ("NH", "03"), ("RI", "02"), ("VT", "05")],
    "2": [("NY", "12"), ("NJ", "07")],
    "3": [("PA", "17"), ("DE", "19"), ("MD", "21")],
    "4": [("VA", "23"), ("NC", "27"), ("GA", "30"), ("FL", "32"), ("TN", "37"), ("KY", "41")],
    "5": [("TX", "76"), ("OK", "73"), ("LA", "70"), ("NM", "87"), ("AR", "72")],
    "6": [("CA", "93")],
    "7": [("WA", "98"), ("OR", "97"), ("AZ", "85"), ("UT", "84"), ("MT", "59"), ("ID", "83")],
    "8": [("OH", "44"), ("MI", "48"), ("WV", "25")],
    "9": [("IL", "61"), ("IN", "46"), ("WI", "53")],
    "0": [("CO", "80"), ("MN", "55"), ("IA", "51"), ("MO", "64"), ("KS", "67"), ("NE", "68")],
}

FIRST_NAMES = [
    "James", "Mary", "Robert", "Patricia", "John", "Linda", "Michael", "Barbara", "David",
    "Susan", "William", "Karen", "Richard", "Nancy", "Thomas", "Carol", "Charles", "Sandra",
    "Daniel", "Helen", "Paul", "Donna", "Mark", "Ruth", "George", "Sharon", "Kenneth", "Laura",
    "Steven", "Ellen", "Edward", "Alice", "Gary", "Joan", "Ronald", "Diane", "Frank", "Martha",
    "Walter", "Irene", "Harold", "Grace", "Douglas", "Rosa", "Henry", "Vera", "Arthur", "Ada",
]
LAST_NAMES = [
    "Abernathy", "Ballard", "Carrow", "Dunmore", "Eckhart", "Fairbanks", "Galloway", "Hollis",
    "Ingram", "Jessup", "Kimball", "Langdon", "Merriweather", "Northrup", "Oakes", "Pemberton",
    "Quimby", "Radcliffe", "Sutter", "Thackery", "Underhill", "Vance", "Whitlock", "Yardley",
    "Ashcombe", "Bramwell", "Colfax", "Delacroix", "Ellsworth", "Fenwick", "Greenleaf",
    "Halvorsen", "Iverson", "Jorgensen", "Kettering", "Lindqvist", "Mallory", "Nakamura",
    "Okafor", "Prescott", "Rourke", "Stanhope", "Tolliver", "Upshaw", "Vasquez", "Winslow",
]
SUFFIXES = ["JR", "SR", "II", "III"]
STREETS = [
    "Maple", "Cedar", "Birch Hill", "Old Mill", "Quarry", "Lantern", "Orchard", "Heron Pond",
    "Beacon", "Tamarack", "Signal Hill", "Juniper", "Foxglove", "Kestrel", "Sawmill", "Antenna",
]
STREET_KINDS = ["St", "Rd", "Ave", "Ln", "Dr", "Way", "Ct"]
TOWN_STARTS = ["Oak", "Cedar", "Maple", "Pine", "Elm", "Birch", "Willow", "Spruce", "Ash",
               "Hickory", "Alder", "Laurel"]
TOWN_ENDS = ["ville", " Falls", " Springs", "ton", " Harbor", " Ridge", "field", " Crossing",
             " Hollow", "brook"]
CLUB_WORDS = ["Amateur Radio Club", "Radio Society", "Repeater Association", "DX Association",
              "Emergency Radio Group"]
CLASSES = ["E"] * 30 + ["G"] * 25 + ["T"] * 34 + ["A"] * 7 + ["N"] * 3 + ["P"]


def date(year, day_of_year):
    """mm/dd/yyyy of a day of the year."""
    lengths = [31, 29 if year % 4 == 0 and (year % 100 != 0 or year % 400 == 0) else 28,
               31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    month = 0
    while day_of_year > lengths[month]:
        day_of_year -= lengths[month]
        month += 1
    return "%02d/%02d/%04d" % (month + 1, day_of_year, year)


class Licence:
    def __init__(self, callsign, **values):
        self.callsign = callsign
        self.status = "A"
        self.first = self.middle = self.last = self.suffix = self.entity = ""
        self.street = self.city = self.state = self.zip = ""
        self.operator_class = self.previous_call = self.previous_class = ""
        self.grant = self.expiry = ""
        self.po_box = ""
        self.entity_type = "L"
        self.__dict__.update(values)


def hand_written():
    """The licences the sample requests and the White Pages list name."""
    return [
        Licence("K1ABC", first="John", middle="A", last="Whitcomb", street="14 Birch Hill Rd",
                city="Cedar Hollow", state="CT", zip="061231234", operator_class="E",
                previous_call="KA1ZZZ", previous_class="G", grant="03/14/2019",
                expiry="03/14/2029"),
        Licence("W3XYZ", first="Mary", middle="E", last="Lindqvist", street="7 Lantern Way",
                city="Spruceville", state="PA", zip="17042", operator_class="G",
                grant="09/30/2021", expiry="09/30/2031"),
        Licence("N0BBS", entity="Sample County Packet Group", street="1 Signal Hill Dr",
                city="Ashbrook", state="MN", zip="553010042", grant="06/01/2020",
                expiry="06/01/2030"),
        Licence("W1QRZ", entity="Cedar Hollow Amateur Radio Club", street="200 Quarry Rd",
                city="Cedar Hollow", state="CT", zip="06123", grant="01/15/2018",
                expiry="01/15/2028"),
        # Gave up KC3DEF for a shorter call; KC3DEF is now someone else's.
        Licence("N3ABC", first="Walter", last="Pemberton", suffix="JR", street="88 Orchard Ln",
                city="Laurel Ridge", state="MD", zip="217021188", operator_class="A",
                previous_call="KC3DEF", previous_class="G", grant="11/02/2020",
                expiry="11/02/2030"),
        Licence("KC3DEF", first="Rosa", last="Vasquez", street="3 Heron Pond Ct",
                city="Willowfield", state="DE", zip="19901", operator_class="T",
                grant="04/22/2022", expiry="04/22/2032"),
        # A vanity call whose holder's former call is unheld: it leads to the new one.
        Licence("AA6ZZ", first="Grace", middle="M", last="Nakamura", street="450 Tamarack Ave",
                city="Pine Harbor", state="CA", zip="934011450", operator_class="E",
                previous_call="KJ6ABC", previous_class="T", grant="07/04/2023",
                expiry="07/04/2033"),
        # Expired: its call sign is not in the callbook.
        Licence("N2OLD", status="E", first="Harold", last="Fenwick", street="9 Old Mill Rd",
                city="Elmton", state="NY", zip="12054", operator_class="T", grant="05/10/2012",
                expiry="05/10/2022"),
        Licence("KL7QQ", first="Arthur", last="Halvorsen", street="1 Kestrel Dr",
                city="Alder Springs", state="AK", zip="995011001", operator_class="G",
                grant="02/29/2024", expiry="02/28/2034"),
    ]


def quirks():
    """Licences in the forms a real dump has besides the plain one; written last, so that the
    rows before them keep their identifiers."""
    return [
        # A PO box and no street: the box is the street line.
        Licence("W7POB", first="Ada", last="Iverson", po_box="118", city="Laurel Ridge",
                state="MT", zip="59001", operator_class="T", grant="08/12/2021",
                expiry="08/12/2031"),
        # The street field holds a line break, so the row runs over two lines.
        Licence("N8SPL", first="Frank", last="Oakes", street="22 Quarry Rd\r\nUnit 3",
                city="Elmbrook", state="OH", zip="44101", operator_class="G",
                grant="10/05/2019", expiry="10/05/2029"),
        # Only a licensee-contact row: the callbook shows it.
        Licence("K9CL", entity_type="CL", first="Irene", last="Kimball", street="5 Beacon St",
                city="Oakfield", state="IL", zip="61101", operator_class="E",
                grant="03/03/2023", expiry="03/03/2033"),
    ]


def district_of(callsign):
    return next(c for c in callsign if c.isdigit())


def drawn(draw, taken, count):
    licences = []
    while len(licences) < count:
        district = draw.pick(sorted(DISTRICTS))
        form = draw.number(10)
        if form < 5:  # 1x3, the common sequential form
            callsign = draw.pick("KNW") + district + draw.letters(3)
        elif form < 8:  # 2x3
            callsign = draw.pick(["KA", "KB", "KC", "KD", "KE", "KF", "KG", "KI", "KJ", "KK",
                                  "N" + draw.letters(1), "W" + draw.letters(1)])
            callsign += district + draw.letters(3)
        elif form < 9:  # 2x2, an Extra's vanity form
            callsign = "A" + draw.pick("ABCDEFGHIJKL") + district + draw.letters(2)
        else:  # 1x2
            callsign = draw.pick("KNW") + district + draw.letters(2)
        if callsign in taken:
            continue
        taken.add(callsign)
        state, zip_start = draw.pick(DISTRICTS[district])
        zip_code = zip_start + "%03d" % draw.number(1000)
        if draw.number(2):
            zip_code += "%04d" % draw.number(10000)
        street = "%d %s %s" % (1 + draw.number(2400), draw.pick(STREETS), draw.pick(STREET_KINDS))
        town = draw.pick(TOWN_STARTS) + draw.pick(TOWN_ENDS)
        licence = Licence(callsign, street=street, city=town, state=state, zip=zip_code)
        if draw.number(20) == 0:
            licence.entity = "%s %s" % (town, draw.pick(CLUB_WORDS))
        else:
            licence.first = draw.pick(FIRST_NAMES)
            licence.last = draw.pick(LAST_NAMES)
            if draw.number(3) == 0:
                licence.middle = draw.letters(1)
            if draw.number(15) == 0:
                licence.suffix = draw.pick(SUFFIXES)
            licence.operator_class = draw.pick(CLASSES)
        fate = draw.number(100)
        if fate < 12:  # expired: granted ten years before an expiry that has passed
            grant_year = 2006 + draw.number(10)
            licence.status = "E"
        elif fate < 15:
            grant_year = 2010 + draw.number(12)
            licence.status = draw.pick(["C", "T"])
        else:
            grant_year = 2017 + draw.number(10)
        day = 1 + draw.number(365)
        licence.grant = date(grant_year, day)
        licence.expiry = date(grant_year + 10, day)
        licences.append(licence)
    # Some licensees changed call sign: their former one is unheld, or held by an expired
    # licence, or someone else's now.
    for licence in licences:
        if not licence.operator_class or draw.number(8):
            continue
        choice = draw.number(4)
        if choice == 0:
            former = draw.pick(licences)
            if former is licence:
                continue
            licence.previous_call = former.callsign
        else:
            licence.previous_call = "K" + draw.pick("BCDFGI") + district_of(licence.callsign)
            licence.previous_call += draw.letters(3)
            if licence.previous_call in taken:
                continue
            taken.add(licence.previous_call)
        licence.previous_class = draw.pick(["T", "G", "N", "A"])
    return licences


def rows(licences):
    entities, amateurs, headers = [], [], []
    for number, licence in enumerate(licences):
        system_id = str(4100001 + number * 7)
        entity_name = licence.entity or "%s, %s%s" % (licence.last, licence.first,
                                                      " " + licence.middle if licence.middle
                                                      else "")
        applicant = "B" if licence.entity else "I"
        entity = ["EN", system_id, "", "", licence.callsign, licence.entity_type,
                  "L%08d" % (number + 1), entity_name, licence.first, licence.middle,
                  licence.last, licence.suffix, "", "", "", licence.street, licence.city,
                  licence.state, licence.zip, licence.po_box,
                  "", "000", "%010d" % (27000000 + number * 13), applicant]
        amateur = ["AM", system_id, "", "", licence.callsign, licence.operator_class, "D",
                   district_of(licence.callsign), "", "", "", "", "", "", "",
                   licence.previous_call, licence.previous_class]
        header = ["HD", system_id, "", "", licence.callsign, licence.status, "HA",
                  licence.grant, licence.expiry]
        for row, width, out in ((entity, 30, entities), (amateur, 18, amateurs),
                                (header, 59, headers)):
            out.append("|".join(row + [""] * (width - len(row))))
    return entities, amateurs, headers


def main():
    fixed = hand_written() + quirks()
    taken = {licence.callsign for licence in fixed}
    taken.update(licence.previous_call for licence in fixed if licence.previous_call)
    licences = hand_written() + drawn(Draw(1994), taken, 291) + quirks()
    for name, lines in zip(("EN.dat", "AM.dat", "HD.dat"), rows(licences)):
        with open(os.path.join(HERE, name), "w", newline="") as out:
            out.write("".join(line + "\r\n" for line in lines))


if __name__ == "__main__":
    main()
