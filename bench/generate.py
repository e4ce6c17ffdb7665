#!/usr/bin/env python3
"""Generates a large cbksrv installation for the benchmark, deterministic from a seed.

Writes readable sources (record files for the US callbook and the three DX books, a licence
dump in the public EN/AM/HD format holding the same licences, users, White Pages stations),
makes every binary file from them with cbkbuild (no second writer of those formats), and lays
out the settings, host configuration, texts, help file and request files around them.

The same seed and sizes give the same bytes. Callsigns come from the hamradio-files list
MASTER.SCP when it is installed, the rest are generated.
"""

import argparse
import datetime
import json
import os
import random
import re
import shutil
import subprocess
import sys
import time

MASTER_SCP = "/usr/share/hamradio-files/MASTER.SCP"
HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(os.path.dirname(HERE), "examples")

STARTED = time.monotonic()


def phase(text):
    """One short line on standard error as each phase begins: the run takes minutes."""
    sys.stderr.write("generate: %4.0f s: %s\n" % (time.monotonic() - STARTED, text))
    sys.stderr.flush()


LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
DIGITS = "0123456789"

# --- Callsign forms -----------------------------------------------------------------------

US_ONE_LETTER = ["K", "N", "W"]
US_TWO_LETTER = (["A" + c for c in "ABCDEFGHIJKL"] + ["K" + c for c in LETTERS] +
                 ["N" + c for c in LETTERS] + ["W" + c for c in LETTERS])
US_PATTERN = re.compile(r"^(?:[KNW][A-Z]?|A[A-L])[0-9][A-Z]{1,3}$")

# (prefix letters, suffix letters, weight): the US licence groups by how common they are.
US_FORMS = [(2, 3, 52), (1, 3, 27), (2, 2, 18), (1, 2, 1.2), (2, 1, 1.2), (1, 1, 0.05)]

DX_BOOKS = {
    "uk": {"prefixes": ["G", "GM", "GW", "GI", "GD", "GU", "GJ"],
           "pattern": re.compile(r"^G[MWIDUJ]?[0-9][A-Z]{1,3}$")},
    "italy": {"prefixes": ["I", "IK", "IZ", "IW", "IU", "IN", "IS", "IT", "IV"],
              "pattern": re.compile(r"^I[KZWUNSTV]?[0-9][A-Z]{1,3}$")},
    "canada": {"prefixes": ["VE", "VA", "VO", "VY"],
               "pattern": re.compile(r"^V[AEOY][0-9][A-Z]{1,3}$")},
}
DX_FORMS = [(3, 70), (2, 28), (1, 2)]


def random_suffix(rng, length):
    return "".join(rng.choice(LETTERS) for _ in range(length))


def random_us_call(rng):
    prefix_letters, suffix_letters, _ = rng.choices(US_FORMS, [f[2] for f in US_FORMS])[0]
    prefix = rng.choice(US_ONE_LETTER if prefix_letters == 1 else US_TWO_LETTER)
    return prefix + rng.choice(DIGITS) + random_suffix(rng, suffix_letters)


def random_dx_call(rng, book):
    suffix_letters = rng.choices([f[0] for f in DX_FORMS], [f[1] for f in DX_FORMS])[0]
    return (rng.choice(DX_BOOKS[book]["prefixes"]) + rng.choice(DIGITS) +
            random_suffix(rng, suffix_letters))


def is_token(call):
    """A callsign a request can name: 4 to 6 letters and digits, one or two digits."""
    return 4 <= len(call) <= 6 and 1 <= sum(c.isdigit() for c in call) <= 2


def us_key(call):
    """The six-character key of a US callsign, as the book sorts it."""
    if call[1].isdigit():
        prefix, rest = call[0] + " ", call[1:]
    else:
        prefix, rest = call[:2], call[2:]
    return prefix + rest[0] + rest[1:].ljust(3)


def us_sort_key(key):
    return key[3:6] + key[2] + key[0:2]


def master_calls():
    """The real callsigns of MASTER.SCP, or an empty list when hamradio-files is missing."""
    if not os.path.exists(MASTER_SCP):
        return []
    with open(MASTER_SCP, encoding="ascii", errors="replace") as f:
        return sorted({line.strip() for line in f if line.strip() and not line.startswith("#")})


# --- Made-up people and places ------------------------------------------------------------

US_SURNAMES = """SMITH JOHNSON WILLIAMS BROWN JONES GARCIA MILLER DAVIS RODRIGUEZ MARTINEZ HERNANDEZ
LOPEZ GONZALEZ WILSON ANDERSON THOMAS TAYLOR MOORE JACKSON MARTIN LEE PEREZ THOMPSON WHITE
HARRIS SANCHEZ CLARK RAMIREZ LEWIS ROBINSON WALKER YOUNG ALLEN KING WRIGHT SCOTT TORRES NGUYEN
HILL FLORES GREEN ADAMS NELSON BAKER HALL RIVERA CAMPBELL MITCHELL CARTER ROBERTS GOMEZ PHILLIPS
EVANS TURNER DIAZ PARKER CRUZ EDWARDS COLLINS REYES STEWART MORRIS MORALES MURPHY COOK ROGERS
GUTIERREZ ORTIZ MORGAN COOPER PETERSON BAILEY REED KELLY HOWARD RAMOS KIM COX WARD RICHARDSON
WATSON BROOKS CHAVEZ WOOD JAMES BENNETT GRAY MENDOZA RUIZ HUGHES PRICE ALVAREZ CASTILLO SANDERS
PATEL MYERS LONG ROSS FOSTER JIMENEZ POWELL JENKINS PERRY RUSSELL SULLIVAN BELL COLEMAN BUTLER
HENDERSON BARNES GONZALES FISHER VASQUEZ SIMMONS ROMERO JORDAN PATTERSON ALEXANDER HAMILTON
GRAHAM REYNOLDS GRIFFIN WALLACE MORENO WEST COLE HAYES BRYANT HERRERA GIBSON ELLIS TRAN MEDINA
AGUILAR STEVENS MURRAY FORD CASTRO MARSHALL OWENS HARRISON FERNANDEZ MCDONALD WOODS WASHINGTON
KENNEDY WELLS VARGAS HENRY CHEN FREEMAN WEBB TUCKER GUZMAN BURNS CRAWFORD OLSON SIMPSON PORTER
HUNTER GORDON MENDEZ SILVA SHAW SNYDER MASON DIXON MUNOZ HUNT HICKS HOLMES PALMER WAGNER BLACK
ROBERTSON BOYD ROSE STONE SALAZAR FOX WARREN MILLS MEYER RICE SCHMIDT GARZA DANIELS FERGUSON
NICHOLS STEPHENS SOTO WEAVER RYAN GARDNER PAYNE GRANT DUNN KELLEY SPENCER HAWKINS ARNOLD PIERCE
VAZQUEZ HANSEN PETERS SANTOS HART BRADLEY KNIGHT ELLIOTT CUNNINGHAM DUNCAN ARMSTRONG HUDSON
CARROLL LANE RILEY ANDREWS ALVARADO RAY DELGADO BERRY PERKINS HOFFMAN JOHNSTON MATTHEWS PENA
RICHARDS CONTRERAS WILLIS CARPENTER LAWRENCE SANDOVAL GUERRERO GEORGE CHAPMAN RIOS ESTRADA
ORTEGA WATKINS GREENE NUNEZ WHEELER VALDEZ HARPER BURKE LARSON SANTIAGO MALDONADO MORRISON
FRANKLIN CARLSON AUSTIN DOMINGUEZ CARR LAWSON JACOBS OBRIEN LYNCH SINGH VEGA BISHOP MONTGOMERY
OLIVER JENSEN HARVEY WILLIAMSON GILBERT DEAN SIMS ESPINOZA HOWELL LI WONG REID HANSON LE MCCOY
GARRETT BURTON FULLER WANG WEBER WELCH ROJAS LUCAS MARQUEZ FIELDS PARK YANG LITTLE BANKS PADILLA
DAY WALSH BOWMAN SCHULTZ LUNA FOWLER MEJIA DAVIDSON ACOSTA BREWER MAY HOLLAND JUAREZ NEWMAN
PEARSON CURTIS CORTEZ DOUGLAS SCHNEIDER JOSEPH BARRETT NAVARRO FIGUEROA KELLER AVILA WADE MOLINA
STANLEY HOPKINS CAMPOS BARNETT BATES CHAMBERS CALDWELL BECK LAMBERT MIRANDA BYRD CRAIG AYALA
LOWE FRAZIER POWERS NEAL LEONARD GREGORY CARRILLO SUTTON FLEMING RHODES SHELTON SCHWARTZ NORRIS
JENNINGS WATTS DURAN WALTERS COHEN MCDANIEL MORAN PARKS STEELE VAUGHN BECKER HOLT DELEON BARKER
TERRY HALE LEON HAIL BENSON HAYNES HORTON MILES LYONS PHAM GRAVES BUSH THORNTON WOLFE WARNER
CABRERA MCKINNEY MANN ZIMMERMAN DAWSON LARA FLETCHER PAGE MCCARTHY LOVE ROBLES CERVANTES SOLIS
ERICKSON REEVES CHANG KLEIN SALINAS FUENTES BALDWIN DANIEL SIMON VELASQUEZ HARDY HIGGINS AGUIRRE
LIN CUMMINGS CHANDLER SHARP BARBER BOWEN OCHOA DENNIS ROBBINS LIU RAMSEY FRANCIS GRIFFITH PAUL
BLAIR OCONNOR CARDENAS PACHECO CROSS CALDERON QUINN MOSS SWANSON CHAN RIVAS KHAN RODGERS SERRANO
FITZGERALD ROSALES STEVENSON CHRISTENSEN MANNING GILL CURRY MCLAUGHLIN HARMON MCGEE GROSS DOYLE
GARNER NEWTON BURGESS REESE WALTON BLAKE TRUJILLO ADKINS BRADY GOODMAN ROMAN WEBSTER GOODWIN
FISCHER HUANG POTTER DELACRUZ MONTOYA TODD WU HINES MULLINS CASTANEDA MALONE CANNON TATE MACK
SHERMAN HUBBARD HODGES ZHANG GUERRA WOLF VALENCIA FRANCO SAUNDERS ROWE GALLAGHER FARMER HAMMOND
HAMPTON TOWNSEND INGRAM WISE GALLEGOS CLARKE BARTON SCHROEDER MAXWELL WATERS LOGAN CAMACHO
STRICKLAND NORMAN PERSON COLON PARSONS FRANK HARRINGTON GLOVER OSBORNE BUCHANAN CASEY FLOYD
PATTON IBARRA BALL TYLER SUAREZ BOWERS OROZCO SALAS COBB GIBBS ANDRADE BAUER CONNER MOODY
ESCOBAR MCGUIRE LLOYD MUELLER HARTMAN FRENCH KRAMER MCBRIDE POPE LINDSEY VELAZQUEZ NORTON
MCCORMICK SPARKS FLYNN YATES HOGAN MARSH MACIAS VILLANUEVA ZAMORA PRATT STOKES OWEN BALLARD
LANG BROCK VILLARREAL CHARLES DRAKE BARRERA CAIN PATRICK PINEDA BURNETT MERCADO SANTANA
SHEPHERD BAUTISTA ALI SHAFFER LAMB TREVINO MCKENZIE HESS BEIL OLSEN COCHRAN MORTON NASH
WILKINS PETERSEN BRIGGS SHAH ROTH NICHOLSON HOLLOWAY LOZANO RANGEL FLOWERS HOOVER SHORT ARIAS
MORA VALENZUELA BRYAN MEYERS WEISS UNDERWOOD BASS GREER SUMMERS HOUSTON CARSON MORROW CLAYTON
WHITAKER DECKER YODER COLLIER ZUNIGA CAREY WILCOX MELENDEZ POOLE ROBERSON LARSEN CONLEY DAVENPORT
COPELAND MASSEY LAM HUFF ROCHA CAMERON JEFFERSON HOOD MONROE ANTHONY PITTMAN HUYNH RANDALL
SINGLETON KIRK COMBS MATHIS CHRISTIAN SKINNER BRADFORD RICHARD GALVAN WALL BOONE KIRBY WILKINSON
BRIDGES BRUCE ATKINSON VELEZ MEZA ROY VINCENT YORK HODGE VILLA ABBOTT ALLISON TAPIA GATES
CHASE SOSA SWEENEY FARRELL WYATT DALTON HORN BARRON PHELPS YU DICKERSON HEATH FOLEY ATKINS
MATHEWS BONILLA ACEVEDO BENITEZ ZAVALA HENSLEY GLENN CISNEROS HARRELL SHIELDS RUBIO HUFFMAN
CHOI BOYER GARRISON ARROYO BOND KANE HANCOCK CALLAHAN DILLON CLINE WIGGINS GRIMES ARELLANO
MELTON ONEILL SAVAGE HO BELTRAN PITTS PARRISH PONCE RICH BOOTH KOCH GOLDEN WARE BRENNAN MCDOWELL
MARKS CANTU HUMPHREY BAXTER SAWYER CLAY TANNER HUTCHINSON KAUR BERG WILEY GILMORE RUSSO VILLEGAS
HOBBS KEITH WILKERSON AHMED BEARD MCCLAIN MONTES MATA ROSARIO VANG WALTER HENSON ONEAL MOSLEY
MCCLURE BEASLEY STEPHENSON SNOW HUERTA PRESTON VANCE BARRY JOHNS EATON BLACKWELL DYER PRINCE
MACDONALD SOLOMON GUEVARA STAFFORD ENGLISH HURST WOODARD CORTES SHANNON KEMP NOLAN MCCULLOUGH
MERRITT MURILLO MOON SALGADO STRONG KLINE CORDOVA BARAJAS ROACH ROSAS WINTERS JACOBSON LESTER
KNOX BULLOCK KERR LEACH MEADOWS ORR DAVILA WHITEHEAD PRUITT KENT CONWAY MCKEE BARR DAVID DEJESUS
MARIN BERGER MCINTYRE BLANKENSHIP GAINES PALACIOS CUEVAS BARTLETT DURHAM DORSEY MCCALL ODONNELL
STEIN BROWNING STOUT LOWERY SLOAN MCLEAN HENDRICKS CALHOUN SEXTON CHUNG GENTRY HULL DUARTE
ELLISON NIELSEN GILLESPIE BUCK MIDDLETON SELLERS LEBLANC ESPARZA HARDIN BRADSHAW MCINTOSH HOWE
LIVINGSTON FROST GLASS MORSE KNAPP HERMAN STARK BRAVO NOBLE SPEARS WEEKS CORONA FREDERICK BUCKLEY
MCFARLAND HEBERT ENRIQUEZ HICKMAN QUINTERO RANDOLPH SCHAEFER WALLS TREJO HOUSE REILLY PENNINGTON
MICHAEL CONRAD GILES BENJAMIN CROSBY FITZPATRICK DONOVAN MAYS MAHONEY VALENTINE RAYMOND MEDRANO
HAHN MCMILLAN SMALL BENTLEY FELIX PECK LUCERO BOYLE HANNA PACE RUSH HURLEY HARDING MCCONNELL
BERNAL NAVA AYERS EVERETT VENTURA AVERY PUGH MAYER BENDER SHEPARD MCMAHON LANDRY CASE SAMPSON
MOSES MAGANA BLACKBURN DUNLAP GOULD DUFFY VAUGHAN HERRING MCKAY ESPINOSA RIVERS FARLEY BERNARD
ASHLEY FRIEDMAN POTTS TRUONG COSTA CORREA BLEVINS NIXON CLEMENTS FRY DELAROSA BEST BENTON LUGO
PORTILLO DOUGHERTY CRANE HALEY PHAN VILLALOBOS BLANCHARD HORNE FINLEY QUINTANA LYNN ESQUIVEL
BEAN DODSON MULLEN XIONG HAYDEN CANO LEVY HUBER RICHMOND MOYER LIM FRYE SHEPPARD MCCARTY
AVALOS BOOKER WALLER PARRA WOODWARD JARAMILLO KRUEGER RASMUSSEN BRANDT PERALTA DONALDSON STUART
FAULKNER MAYNARD GALINDO COFFEY ESTES SANFORD BURCH MADDOX VO OCONNELL VU ANDERSEN SPENCE
MCPHERSON CHURCH SCHMITT STANTON LEAL CHERRY COMPTON DUDLEY SIERRA POLLARD ALFARO HESTER PROCTOR
LU HINTON NOVAK GOOD MADDEN MCCANN TERRELL JARVIS DICKSON REYNA CANTRELL MAYO BRANCH HENDRIX
ROLLINS ROWLAND WHITNEY DUKE ODOM DAUGHERTY TRAVIS TANG ARCHER""".split()

US_FIRST_NAMES = """JAMES JOHN ROBERT MICHAEL WILLIAM DAVID RICHARD JOSEPH THOMAS CHARLES CHRISTOPHER
DANIEL MATTHEW ANTHONY MARK DONALD STEVEN PAUL ANDREW JOSHUA KENNETH KEVIN BRIAN GEORGE TIMOTHY
RONALD EDWARD JASON JEFFREY RYAN JACOB GARY NICHOLAS ERIC JONATHAN STEPHEN LARRY JUSTIN SCOTT
BRANDON BENJAMIN SAMUEL GREGORY ALEXANDER FRANK PATRICK RAYMOND JACK DENNIS JERRY TYLER AARON
JOSE ADAM NATHAN HENRY DOUGLAS ZACHARY PETER KYLE ETHAN WALTER NOAH JEREMY CHRISTIAN KEITH
ROGER TERRY GERALD HAROLD SEAN AUSTIN CARL ARTHUR LAWRENCE DYLAN JESSE JORDAN BRYAN BILLY JOE
BRUCE GABRIEL LOGAN ALBERT WILLIE ALAN JUAN WAYNE ELIJAH RANDY ROY VINCENT RALPH EUGENE RUSSELL
BOBBY MASON PHILIP LOUIS MARY PATRICIA JENNIFER LINDA ELIZABETH BARBARA SUSAN JESSICA SARAH
KAREN LISA NANCY BETTY MARGARET SANDRA ASHLEY KIMBERLY EMILY DONNA MICHELLE CAROL AMANDA DOROTHY
MELISSA DEBORAH STEPHANIE REBECCA SHARON LAURA CYNTHIA KATHLEEN AMY ANGELA SHIRLEY ANNA BRENDA
PAMELA EMMA NICOLE HELEN SAMANTHA KATHERINE CHRISTINE DEBRA RACHEL CAROLYN JANET CATHERINE MARIA
HEATHER DIANE RUTH JULIE OLIVIA JOYCE VIRGINIA VICTORIA KELLY LAUREN CHRISTINA JOAN EVELYN
JUDITH MEGAN ANDREA CHERYL HANNAH JACQUELINE MARTHA GLORIA TERESA ANN SARA MADISON FRANCES
KATHRYN JANICE JEAN ABIGAIL ALICE JULIA JUDY SOPHIA GRACE DENISE AMBER DORIS MARILYN DANIELLE
BEVERLY ISABELLA THERESA DIANA NATALIE BRITTANY CHARLOTTE MARIE KAYLA ALEXIS LORI ELMER HOMER
CLARENCE HOWARD FRED EARL STANLEY LEONARD HERBERT NORMAN MELVIN LEROY GLENN DALE VERNON""".split()

US_STREETS = """MAIN OAK PINE MAPLE CEDAR ELM WASHINGTON LAKE HILL PARK WALNUT RIDGE CHURCH SPRING
CHESTNUT SUNSET RIVER FOREST JACKSON LINCOLN MADISON FRANKLIN MEADOW HIGHLAND CENTER MILL
WILLOW JEFFERSON HICKORY VALLEY DOGWOOD LAUREL SYCAMORE BIRCH ASPEN POPLAR MAGNOLIA ORCHARD
COUNTRY CLUB SCHOOL MARKET BROAD UNION GRANT ADAMS MONROE HARRISON CLEVELAND WILSON PROSPECT
PLEASANT FAIRVIEW LOCUST BEECH JUNIPER SPRUCE CHERRY SHADY CREEK QUAIL HAWTHORNE COTTONWOOD
MESA CANYON SADDLE PRAIRIE MOUNTAIN VIEW HARBOR BAY SHORE OCEAN BEACH MISSION ALTA VISTA""".split()
US_STREET_KINDS = ["ST", "AVE", "RD", "DR", "LN", "CT", "WAY", "BLVD", "PL", "CIR", "TRL", "PKWY",
                   "HWY", "TER", "LOOP"]
US_DIRECTIONS = ["", "", "", "", "", "", "N ", "S ", "E ", "W ", "NE ", "SW ", "NW ", "SE "]

# (city, state, first three ZIP digits)
US_PLACES = [
    ("NEW YORK", "NY", "100"), ("BROOKLYN", "NY", "112"), ("ROCHESTER", "NY", "146"),
    ("BUFFALO", "NY", "142"), ("ALBANY", "NY", "122"), ("BOSTON", "MA", "021"),
    ("WORCESTER", "MA", "016"), ("SPRINGFIELD", "MA", "011"), ("HARTFORD", "CT", "061"),
    ("NEW HAVEN", "CT", "065"), ("PROVIDENCE", "RI", "029"), ("MANCHESTER", "NH", "031"),
    ("BURLINGTON", "VT", "054"), ("PORTLAND", "ME", "041"), ("NEWARK", "NJ", "071"),
    ("TRENTON", "NJ", "086"), ("PHILADELPHIA", "PA", "191"), ("PITTSBURGH", "PA", "152"),
    ("ALLENTOWN", "PA", "181"), ("ERIE", "PA", "165"), ("BALTIMORE", "MD", "212"),
    ("ROCKVILLE", "MD", "208"), ("WILMINGTON", "DE", "198"), ("RICHMOND", "VA", "232"),
    ("VIRGINIA BEACH", "VA", "234"), ("ROANOKE", "VA", "240"), ("CHARLESTON", "WV", "253"),
    ("RALEIGH", "NC", "276"), ("CHARLOTTE", "NC", "282"), ("GREENSBORO", "NC", "274"),
    ("COLUMBIA", "SC", "292"), ("GREENVILLE", "SC", "296"), ("ATLANTA", "GA", "303"),
    ("SAVANNAH", "GA", "314"), ("MACON", "GA", "312"), ("JACKSONVILLE", "FL", "322"),
    ("ORLANDO", "FL", "328"), ("TAMPA", "FL", "336"), ("MIAMI", "FL", "331"),
    ("TALLAHASSEE", "FL", "323"), ("BIRMINGHAM", "AL", "352"), ("HUNTSVILLE", "AL", "358"),
    ("MOBILE", "AL", "366"), ("JACKSON", "MS", "392"), ("MEMPHIS", "TN", "381"),
    ("NASHVILLE", "TN", "372"), ("KNOXVILLE", "TN", "379"), ("LOUISVILLE", "KY", "402"),
    ("LEXINGTON", "KY", "405"), ("COLUMBUS", "OH", "432"), ("CLEVELAND", "OH", "441"),
    ("CINCINNATI", "OH", "452"), ("DAYTON", "OH", "454"), ("TOLEDO", "OH", "436"),
    ("INDIANAPOLIS", "IN", "462"), ("FORT WAYNE", "IN", "468"), ("DETROIT", "MI", "482"),
    ("GRAND RAPIDS", "MI", "495"), ("LANSING", "MI", "489"), ("CHICAGO", "IL", "606"),
    ("PEORIA", "IL", "616"), ("ROCKFORD", "IL", "611"), ("MILWAUKEE", "WI", "532"),
    ("MADISON", "WI", "537"), ("GREEN BAY", "WI", "543"), ("MINNEAPOLIS", "MN", "554"),
    ("SAINT PAUL", "MN", "551"), ("DULUTH", "MN", "558"), ("DES MOINES", "IA", "503"),
    ("CEDAR RAPIDS", "IA", "524"), ("SAINT LOUIS", "MO", "631"), ("KANSAS CITY", "MO", "641"),
    ("SPRINGFIELD", "MO", "658"), ("OMAHA", "NE", "681"), ("LINCOLN", "NE", "685"),
    ("WICHITA", "KS", "672"), ("TOPEKA", "KS", "666"), ("FARGO", "ND", "581"),
    ("SIOUX FALLS", "SD", "571"), ("LITTLE ROCK", "AR", "722"), ("NEW ORLEANS", "LA", "701"),
    ("BATON ROUGE", "LA", "708"), ("SHREVEPORT", "LA", "711"), ("OKLAHOMA CITY", "OK", "731"),
    ("TULSA", "OK", "741"), ("HOUSTON", "TX", "770"), ("DALLAS", "TX", "752"),
    ("SAN ANTONIO", "TX", "782"), ("AUSTIN", "TX", "787"), ("EL PASO", "TX", "799"),
    ("FORT WORTH", "TX", "761"), ("LUBBOCK", "TX", "794"), ("DENVER", "CO", "802"),
    ("COLORADO SPRINGS", "CO", "809"), ("FORT COLLINS", "CO", "805"), ("CHEYENNE", "WY", "820"),
    ("BILLINGS", "MT", "591"), ("MISSOULA", "MT", "598"), ("BOISE", "ID", "837"),
    ("SALT LAKE CITY", "UT", "841"), ("PROVO", "UT", "846"), ("PHOENIX", "AZ", "850"),
    ("TUCSON", "AZ", "857"), ("FLAGSTAFF", "AZ", "860"), ("ALBUQUERQUE", "NM", "871"),
    ("LAS CRUCES", "NM", "880"), ("LAS VEGAS", "NV", "891"), ("RENO", "NV", "895"),
    ("LOS ANGELES", "CA", "900"), ("SAN DIEGO", "CA", "921"), ("SAN JOSE", "CA", "951"),
    ("SAN FRANCISCO", "CA", "941"), ("SACRAMENTO", "CA", "958"), ("FRESNO", "CA", "937"),
    ("BAKERSFIELD", "CA", "933"), ("RIVERSIDE", "CA", "925"), ("SANTA ROSA", "CA", "954"),
    ("PORTLAND", "OR", "972"), ("EUGENE", "OR", "974"), ("SALEM", "OR", "973"),
    ("SEATTLE", "WA", "981"), ("SPOKANE", "WA", "992"), ("TACOMA", "WA", "984"),
    ("ANCHORAGE", "AK", "995"), ("FAIRBANKS", "AK", "997"), ("HONOLULU", "HI", "968"),
    ("HILO", "HI", "967"), ("SAN JUAN", "PR", "009"),
]

US_CLASSES = [("E", 26), ("G", 24), ("T", 42), ("A", 4), ("P", 2), ("N", 2)]
CLASS_WORDS = {"E": "EXTRA", "A": "ADV", "G": "GEN", "T": "TECH", "P": "TECH+", "N": "NOVICE"}
US_SUFFIXES = ["JR", "SR", "II", "III", "IV"]
CLUB_WORDS = ["AMATEUR RADIO CLUB", "ARC", "RADIO ASSOCIATION", "REPEATER SOCIETY",
              "CONTEST CLUB", "EMERGENCY COMMUNICATIONS", "DX ASSOCIATION"]

UK_SURNAMES = """SMITH JONES TAYLOR BROWN WILLIAMS WILSON JOHNSON DAVIES ROBINSON WRIGHT THOMPSON
EVANS WALKER WHITE ROBERTS GREEN HALL WOOD JACKSON CLARKE PATEL KHAN LEWIS JAMES PHILLIPS MASON
MITCHELL ROSE DAVIS RODGERS STEVENS HUGHES EDWARDS MORRIS TURNER PARKER HARRIS COOPER WARD KING
MARTIN MOORE BAKER HILL SCOTT YOUNG ALLEN BELL CAMPBELL STEWART MACDONALD MURRAY REID ANDERSON
FRASER MORGAN OWEN GRIFFITHS PRICE POWELL HOWELLS LLOYD KELLY MCCANN QUINN DOHERTY HUGHES
ATKINSON BARNES BUTLER CHAPMAN DIXON ELLIS FOSTER GRAHAM HARRISON HUNT KNIGHT LEE MARSHALL
PEARSON RICHARDSON SHAW SIMPSON WEBB WEST WATSON WOODS YATES""".split()
UK_FIRST_NAMES = """JOHN DAVID MICHAEL PETER PAUL ANDREW RICHARD IAN STEPHEN ROBERT MARK ALAN KEITH
BRIAN GRAHAM COLIN NIGEL TREVOR MARTIN SIMON ANTHONY CHRISTOPHER GARETH DAFYDD ALISTAIR HAMISH
ANGUS CALUM SEAMUS EAMONN SUSAN MARGARET HELEN JANE SARAH ELIZABETH CATHERINE ANNE GILLIAN
JULIE CLAIRE FIONA MORAG SIAN BETHAN""".split()
UK_STREETS = ["HIGH STREET", "CHURCH ROAD", "STATION ROAD", "MAIN STREET", "PARK ROAD",
              "VICTORIA ROAD", "GREEN LANE", "MANOR ROAD", "CHURCH LANE", "PARK AVENUE",
              "THE AVENUE", "THE CRESCENT", "QUEENS ROAD", "NEW ROAD", "GRANGE ROAD",
              "KINGS ROAD", "MILL LANE", "SCHOOL LANE", "THE GREEN", "ALBERT ROAD"]
UK_PLACES = [("READING", "BERKS", "RG"), ("OXFORD", "OXON", "OX"), ("CAMBRIDGE", "CAMBS", "CB"),
             ("BRISTOL", "AVON", "BS"), ("LEEDS", "W YORKS", "LS"), ("YORK", "N YORKS", "YO"),
             ("MANCHESTER", "GTR MAN", "M"), ("LIVERPOOL", "MERSEY", "L"),
             ("BIRMINGHAM", "W MIDS", "B"), ("NORWICH", "NORFOLK", "NR"),
             ("EXETER", "DEVON", "EX"), ("TRURO", "CORNWALL", "TR"), ("CARDIFF", "S GLAM", "CF"),
             ("SWANSEA", "W GLAM", "SA"), ("EDINBURGH", "LOTHIAN", "EH"),
             ("GLASGOW", "STRATHCLYDE", "G"), ("ABERDEEN", "GRAMPIAN", "AB"),
             ("INVERNESS", "HIGHLAND", "IV"), ("BELFAST", "ANTRIM", "BT"),
             ("DOUGLAS", "ISLE OF MAN", "IM"), ("ST PETER PORT", "GUERNSEY", "GY"),
             ("ST HELIER", "JERSEY", "JE"), ("BRIGHTON", "E SUSSEX", "BN"),
             ("CANTERBURY", "KENT", "CT"), ("NOTTINGHAM", "NOTTS", "NG")]
UK_CLASSES = ["FULL", "FULL", "FULL", "INTER", "FOUND"]

IT_SURNAMES = """ROSSI RUSSO FERRARI ESPOSITO BIANCHI ROMANO COLOMBO RICCI MARINO GRECO BRUNO
GALLO CONTI DELUCA MANCINI COSTA GIORDANO RIZZO LOMBARDI MORETTI BARBIERI FONTANA SANTORO
MARIANI RINALDI CARUSO FERRARA GALLI MARTINI LEONE LONGO GENTILE MARTINELLI VITALE LOMBARDO
SERRA COPPOLA DESANTIS DANGELO MARCHETTI PARISI VILLA CONTE FERRARO FERRI FABBRI BIANCO MARINI
GRASSO VALENTINI MESSINA SALA DEANGELIS GATTI PELLEGRINI PALUMBO SANNA FARINA RIZZI MONTI
CATTANEO MORELLI AMATO SILVESTRI MAZZA TESTA GRASSI PELLEGRINO CARBONE GIULIANI BENEDETTI""".split()
IT_FIRST_NAMES = """GIUSEPPE GIOVANNI ANTONIO MARIO LUIGI FRANCESCO ANGELO VINCENZO PIETRO SALVATORE
CARLO FRANCO DOMENICO BRUNO PAOLO MICHELE GIORGIO ALDO SERGIO LUCIANO ROBERTO MARCO ALESSANDRO
ANDREA STEFANO MASSIMO FABIO MAURIZIO GIANNI ENZO MARIA ANNA GIUSEPPINA ROSA ANGELA GIOVANNA
TERESA LUCIA CARMELA FRANCESCA PAOLA LAURA ELENA SILVIA""".split()
IT_STREETS = ["VIA ROMA", "VIA GARIBALDI", "VIA MAZZINI", "VIA DANTE", "VIA MARCONI",
              "CORSO ITALIA", "VIA VERDI", "VIA CAVOUR", "PIAZZA DEL DUOMO", "VIA DEI MILLE",
              "VIA NAZIONALE", "VIALE EUROPA", "VIA XX SETTEMBRE", "VIA FIUME", "VIA TRIESTE"]
IT_PLACES = [("MILANO", "MI", "201"), ("ROMA", "RM", "001"), ("NAPOLI", "NA", "801"),
             ("TORINO", "TO", "101"), ("PALERMO", "PA", "901"), ("GENOVA", "GE", "161"),
             ("BOLOGNA", "BO", "401"), ("FIRENZE", "FI", "501"), ("BARI", "BA", "701"),
             ("CATANIA", "CT", "951"), ("VENEZIA", "VE", "301"), ("VERONA", "VR", "371"),
             ("TRIESTE", "TS", "341"), ("CAGLIARI", "CA", "091"), ("PERUGIA", "PG", "061"),
             ("ANCONA", "AN", "601"), ("BOLZANO", "BZ", "391"), ("TRENTO", "TN", "381"),
             ("PESCARA", "PE", "651"), ("LECCE", "LE", "731")]
IT_CLASSES = ["ORD", "ORD", "ORD", "SPEC"]

CA_SURNAMES = """SMITH BROWN TREMBLAY MARTIN ROY WILSON MACDONALD GAGNON JOHNSON TAYLOR COTE
CAMPBELL ANDERSON LEBLANC LEE JONES WHITE WILLIAMS MILLER THOMPSON GAUTHIER YOUNG MORIN
BOUCHARD SCOTT STEWART BELANGER REID PELLETIER MOORE LAVOIE KING ROBINSON LEVESQUE MURPHY
FORTIN GRAVEL CLARK BERGERON MACKENZIE PAQUETTE GIRARD SIMARD OUELLET BOUCHER CARON""".split()
CA_FIRST_NAMES = """JEAN PIERRE MICHEL ANDRE JACQUES CLAUDE ROBERT DAVID JOHN JAMES WILLIAM PAUL DONALD
GERALD LUC MARC FRANCOIS DENIS GILLES YVES RICHARD BRIAN DOUGLAS IAN KEVIN MARIE LINDA SUSAN
NATHALIE SYLVIE JOHANNE DIANE CAROLE LISE MONIQUE KAREN JENNIFER""".split()
CA_STREETS = ["RUE PRINCIPALE", "MAIN STREET", "KING STREET", "QUEEN STREET", "RUE SAINT-JEAN",
              "YONGE STREET", "BAY ROAD", "RUE DES ERABLES", "MAPLE AVENUE", "LAKESHORE ROAD",
              "BOULEVARD LAURIER", "WELLINGTON STREET", "PORTAGE AVENUE", "RIVER ROAD"]
CA_PLACES = [("TORONTO", "ON", "M"), ("OTTAWA", "ON", "K"), ("HAMILTON", "ON", "L"),
             ("MONTREAL", "QC", "H"), ("QUEBEC", "QC", "G"), ("SHERBROOKE", "QC", "J"),
             ("HALIFAX", "NS", "B"), ("MONCTON", "NB", "E"), ("CHARLOTTETOWN", "PE", "C"),
             ("ST JOHNS", "NL", "A"), ("WINNIPEG", "MB", "R"), ("REGINA", "SK", "S"),
             ("CALGARY", "AB", "T"), ("EDMONTON", "AB", "T"), ("VANCOUVER", "BC", "V"),
             ("VICTORIA", "BC", "V"), ("WHITEHORSE", "YT", "Y"), ("YELLOWKNIFE", "NT", "X")]
CA_CLASSES = ["BASIC", "BASIC+", "BASIC+", "ADV"]


# --- Dates --------------------------------------------------------------------------------

# Licences in the dump are active: granted (or last renewed) within the last ten years.
GRANT_START = datetime.date(2016, 12, 1)
GRANT_DAYS = 3650
BIRTH_START = datetime.date(1932, 1, 1)
BIRTH_DAYS = 73 * 365


def yyddd(day):
    return "%02d%03d" % (day.year % 100, day.timetuple().tm_yday)


def mmddyyyy(day):
    return "%02d/%02d/%04d" % (day.month, day.day, day.year)


def ten_years_after(day):
    try:
        return day.replace(year=day.year + 10)
    except ValueError:  # 29 February
        return day.replace(year=day.year + 10, day=28)


# --- The US licences ----------------------------------------------------------------------


def us_licence(rng, call):
    """One active US licence as the values both the record file and the dump carry."""
    club = rng.random() < 0.02
    city, state, zip3 = rng.choice(US_PLACES)
    zip_code = zip3 + "%02d" % rng.randrange(100)
    if rng.random() < 0.55:
        zip_code += "%04d" % rng.randrange(10000)
    if rng.random() < 0.06:
        street = "PO BOX %d" % rng.randrange(1, 9999)
    else:
        digits = rng.choices([1, 2, 3, 4, 5], [5, 15, 30, 35, 15])[0]
        street_name = rng.choice(US_STREETS)
        if rng.random() < 0.55:
            street_name += " " + rng.choice(US_STREETS)
        street = "%d %s%s %s" % (rng.randrange(10 ** (digits - 1), 10 ** digits),
                                 rng.choice(US_DIRECTIONS), street_name,
                                 rng.choice(US_STREET_KINDS))
        if rng.random() < 0.1:
            street += " " + rng.choice(["NW", "NE", "SW", "SE"])
        if rng.random() < 0.15:
            street += " %s %d%s" % (rng.choice(["APT", "UNIT", "LOT", "STE", "TRLR"]),
                                    rng.randrange(1, 400), rng.choice(["", "", "", "A", "B"]))
    grant = GRANT_START + datetime.timedelta(days=rng.randrange(GRANT_DAYS))
    operator_class = rng.choices([c for c, _ in US_CLASSES], [w for _, w in US_CLASSES])[0]
    if club:
        name = "%s %s" % (city, rng.choice(CLUB_WORDS))
        first = middle = suffix = ""
        operator_class = ""
    else:
        name = rng.choice(US_SURNAMES)
        first = rng.choice(US_FIRST_NAMES)
        middle = rng.choice(LETTERS) if rng.random() < 0.7 else ""
        suffix = rng.choice(US_SUFFIXES) if rng.random() < 0.03 else ""
    return {"call": call, "club": club, "name": name, "first": first, "middle": middle,
            "suffix": suffix, "grant": grant, "expiry": ten_years_after(grant),
            "street": street, "city": city, "state": state, "zip": zip_code,
            "class": operator_class, "previous": "", "previousClass": ""}


def zip_as_record(zip_code):
    return zip_code[:5] + "-" + zip_code[5:] if len(zip_code) == 9 else zip_code


def us_record_line(lic):
    """The record file's line: the callsign written normally, then fields 1 to 14. A club's
    name stands in field 3 with field 1 empty, and its class is CLUB, as the dump reader
    writes it."""
    last, first = ("", lic["name"]) if lic["club"] else (lic["name"], lic["first"])
    operator_class = "CLUB" if lic["club"] else CLASS_WORDS.get(lic["class"], "")
    fields = [lic["call"], last, lic["suffix"], first, lic["middle"], "",
              yyddd(lic["grant"]), yyddd(lic["expiry"]), lic["street"], lic["city"],
              lic["state"], zip_as_record(lic["zip"]), operator_class,
              lic["previous"], CLASS_WORDS.get(lic["previousClass"], "")]
    return ",".join(fields)


def dump_rows(lic, usi, status, quirk):
    """The EN, AM and HD rows of one licence, with the fields of the public dump, and the
    quirks real dumps have (`quirk` draws them): a PO box in its own field, a line break inside
    a text field, a "|" after the last field, a licensee-contact row beside the licensee's or
    in its place. Each EN "row" may thus be several lines; the reader gives the same record."""
    contact_only = quirk.random() < 0.003
    entity_type = "CL" if contact_only else "L"
    applicant = "B" if lic["club"] else "I"
    frn = "%010d" % (usi * 7 % 10000000000)
    street, po_box = lic["street"], ""
    if street.startswith("PO BOX "):
        street, po_box = "", street[len("PO BOX "):]
    elif " " in street and quirk.random() < 0.0005:
        # The licensee typed the unit on a line of its own.
        at = street.rindex(" ")
        street = street[:at] + quirk.choice(["\r\n", "\n"]) + street[at + 1:]
    en = ["EN", str(usi), "", "", lic["call"], entity_type, "L%08d" % usi,
          lic["name"] if lic["club"] else " ".join(
              p for p in (lic["first"], lic["middle"], lic["name"], lic["suffix"]) if p),
          lic["first"], lic["middle"], "" if lic["club"] else lic["name"], lic["suffix"],
          "", "", "", street, lic["city"], lic["state"], lic["zip"], po_box, "", "000",
          frn, applicant, "", "", "", "", "", ""]
    en_rows = "|".join(en)
    if quirk.random() < 0.001:
        en_rows += "|"
    if lic["club"] and not contact_only and quirk.random() < 0.3:
        # The club's trustee as its contact, after the licensee row.
        contact = list(en)
        contact[5] = "CL"
        contact[7:12] = ["TRUSTEE OF " + lic["name"], "", "", "TRUSTEE", ""]
        en_rows += "\r\n" + "|".join(contact)
    am = ["AM", str(usi), "", "", lic["call"], lic["class"], "D" if lic["class"] in ("T", "P", "N") else "",
          str(int(lic["call"][1] if lic["call"][1].isdigit() else lic["call"][2]) or 10), "", "",
          "", "", "", "", "", lic["previous"], lic["previousClass"], ""]
    cancellation = ""
    expiry = lic["expiry"]
    if status != "A":
        cancellation = mmddyyyy(expiry)
    hd = ["HD", str(usi), "", "", lic["call"], status, "HA" if not lic["club"] else "HV",
          mmddyyyy(lic["grant"]), mmddyyyy(expiry), cancellation, "", "", "N", "N", "N", "N",
          "N", "N", "N", "N", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
          "", "", "", "", "", "", mmddyyyy(lic["grant"]), mmddyyyy(lic["grant"]), "", "", "",
          "", "", "", "", "", "", "", "", "", "", "", ""]
    if quirk.random() < 0.0001:
        hd[30] = "SEE\r\nATTACHED"  # a break inside a text field the reader does not use
    return en_rows, "|".join(am), "|".join(hd)


def stray_bar_rows(lic, usi):
    """An active licence whose street holds a "|": the reader leaves it out (it would read
    every later field shifted), so it is in the dump only, under a call sign nobody asks for."""
    lic = dict(lic)
    lic["street"] = lic["street"].replace(" ", " | ", 1) if " " in lic["street"] else "1 | MAIN"
    return dump_rows(lic, usi, "A", random.Random(0))


def make_us(rng, args, real_calls, out):
    """Writes the US record file and the dump; returns what the requests draw from."""
    count = args.us
    real_us = [c for c in real_calls if US_PATTERN.match(c)]
    rng.shuffle(real_us)
    real_set = set(real_us)
    taken = set()
    calls = []
    for call in real_us[: count // 2]:
        taken.add(call)
        calls.append(call)
    while len(calls) < count:
        call = random_us_call(rng)
        if call not in taken:
            taken.add(call)
            calls.append(call)
    rng.shuffle(calls)

    # Expired licences: in the dump only, with callsigns nobody holds.
    expired = []
    while len(expired) < count // 30:
        call = random_us_call(rng)
        if call not in taken:
            taken.add(call)
            expired.append(call)

    # Previous callsigns: most are held by nobody now and so become alias lines; a few belong
    # to another active licence today and give none.
    previous_of = {}
    alias_targets = {}
    for call in calls:
        if rng.random() < 0.3:
            while True:
                previous = random_us_call(rng)
                if previous not in taken:
                    break
            taken.add(previous)
            previous_of[call] = previous
            alias_targets[previous] = call
    reused = rng.sample(calls, max(1, count // 200))
    for call, previous in zip(reused, reused[1:] + reused[:1]):
        if call not in previous_of:
            previous_of[call] = previous

    # Callsigns that nobody holds, for the not-found answers. A key that sorts after the
    # book's last line gets no answer at all, so none of those is asked for.
    last = max(us_sort_key(us_key(c)) for c in calls)
    missing = []
    while len(missing) < 20000:
        call = random_us_call(rng)
        if call not in taken and is_token(call) and us_sort_key(us_key(call)) < last:
            taken.add(call)
            missing.append(call)

    records = open(os.path.join(out, "records", "us-records.txt"), "w", encoding="ascii")
    records.write("# US callbook records made up by bench/generate.py: callsign and fields 1 to"
                  " 14,\n# or an alias line: previous callsign, current callsign.\n")
    os.makedirs(os.path.join(out, "uls"), exist_ok=True)
    en = open(os.path.join(out, "uls", "EN.dat"), "w", encoding="ascii", newline="")
    am = open(os.path.join(out, "uls", "AM.dat"), "w", encoding="ascii", newline="")
    hd = open(os.path.join(out, "uls", "HD.dat"), "w", encoding="ascii", newline="")
    # The dump's quirks are drawn apart, so that the licences stay what they were without them.
    quirk = random.Random(args.seed * 7919 + 1)
    # Active licences whose EN row holds a stray "|", about one in 5,000: dump only.
    stray = []
    while len(stray) < max(1, count // 5000):
        call = random_us_call(quirk)
        if call not in taken:
            taken.add(call)
            stray.append(call)
    licences = [(call, "A") for call in calls] + [(call, "E") for call in expired]
    # The dump lists licences by their system identifier, not by callsign.
    order = list(range(len(licences)))
    rng.shuffle(order)
    sample = {}
    phase("US licences: writing %d to the records and the dump" % len(licences))
    for usi_index, which in enumerate(order):
        if usi_index and usi_index % 500000 == 0:
            phase("US licences: %d written" % usi_index)
        call, status = licences[which]
        lic = us_licence(rng, call)
        if status == "E":
            lic["grant"] = lic["grant"] - datetime.timedelta(days=3650 + rng.randrange(2000))
            lic["expiry"] = ten_years_after(lic["grant"])
        previous = previous_of.get(call, "")
        if previous and not lic["club"]:
            lic["previous"] = previous
            lic["previousClass"] = rng.choice("TGAN")
        elif previous:
            alias_targets.pop(previous, None)
        for row, f in zip(dump_rows(lic, 4000000 + usi_index, status, quirk), (en, am, hd)):
            f.write(row + "\r\n")
        if status == "A":
            records.write(us_record_line(lic) + "\n")
            if lic["previous"] in alias_targets:
                records.write("%s,%s\n" % (lic["previous"], call))
            if call in real_set and is_token(call):
                sample[call] = True
    for n, call in enumerate(stray):
        rows = stray_bar_rows(us_licence(quirk, call), 4000000 + len(licences) + n)
        for row, f in zip(rows, (en, am, hd)):
            f.write(row + "\r\n")
    for f in (records, en, am, hd):
        f.close()

    found = [c for c in calls if is_token(c)]
    real_found = list(sample)
    aliases = sorted(p for p in alias_targets if is_token(p))
    return {"found": found, "realFound": real_found, "missing": missing,
            "aliases": aliases, "aliasTargets": alias_targets,
            "expired": [c for c in expired if is_token(c) and us_sort_key(us_key(c)) < last]}


# --- The DX books -------------------------------------------------------------------------


def dx_record_line(rng, book, call):
    if book == "uk":
        surnames, firsts, streets, places, classes = (UK_SURNAMES, UK_FIRST_NAMES, UK_STREETS,
                                                      UK_PLACES, UK_CLASSES)
    elif book == "italy":
        surnames, firsts, streets, places, classes = (IT_SURNAMES, IT_FIRST_NAMES, IT_STREETS,
                                                      IT_PLACES, IT_CLASSES)
    else:
        surnames, firsts, streets, places, classes = (CA_SURNAMES, CA_FIRST_NAMES, CA_STREETS,
                                                      CA_PLACES, CA_CLASSES)
    city, region, code = rng.choice(places)
    if book == "uk":
        street = "%d %s" % (rng.randrange(1, 300), rng.choice(streets))
        postcode = "%s%d %d%s" % (code, rng.randrange(1, 30), rng.randrange(10),
                                  random_suffix(rng, 2))
    elif book == "italy":
        street = "%s %d" % (rng.choice(streets), rng.randrange(1, 200))
        postcode = code + "%02d" % rng.randrange(100)
    else:
        street = "%d %s" % (rng.randrange(1, 9999), rng.choice(streets))
        postcode = "%s%d%s %d%s%d" % (code, rng.randrange(10), rng.choice(LETTERS),
                                      rng.randrange(10), rng.choice(LETTERS), rng.randrange(10))
    birth = (yyddd(BIRTH_START + datetime.timedelta(days=rng.randrange(BIRTH_DAYS)))
             if rng.random() < 0.7 else "")
    grant_day = GRANT_START + datetime.timedelta(days=rng.randrange(GRANT_DAYS))
    expiry = yyddd(ten_years_after(grant_day)) if rng.random() < 0.6 else ""
    previous = previous_class = ""
    if rng.random() < 0.1:
        previous = random_dx_call(rng, book)
        previous_class = rng.choice(classes)
    fields = [call, rng.choice(surnames), "", rng.choice(firsts),
              rng.choice(LETTERS) if rng.random() < 0.3 else "", birth, yyddd(grant_day), expiry,
              street, city, region, postcode, rng.choice(classes), previous, previous_class]
    return ",".join(fields)


def make_dx(rng, args, real_calls, out, us_found):
    result = {}
    for book, form in DX_BOOKS.items():
        real = [c for c in real_calls if form["pattern"].match(c)]
        rng.shuffle(real)
        taken = set(real[: args.dx // 2])
        calls = list(taken)
        calls.sort()
        while len(calls) < args.dx:
            call = random_dx_call(rng, book)
            if call not in taken:
                taken.add(call)
                calls.append(call)
        rng.shuffle(calls)
        # Alias lines: a station's former callsign pointing at its current one, now and then
        # at a callsign in the US callbook (a station that moved).
        aliases = {}
        while len(aliases) < args.dx // 40:
            previous = random_dx_call(rng, book)
            if previous in taken or not is_token(previous):
                continue
            taken.add(previous)
            if rng.random() < 0.1:
                aliases[previous] = rng.choice(us_found)
            else:
                aliases[previous] = rng.choice(calls)
        last = max(calls)
        missing = []
        while len(missing) < 5000:
            call = random_dx_call(rng, book)
            if call not in taken and is_token(call) and call < last:
                taken.add(call)
                missing.append(call)
        path = os.path.join(out, "records", "%s-records.txt" % book)
        alias_after = {}
        for previous, target in aliases.items():
            alias_after.setdefault(target, []).append(previous)
        with open(path, "w", encoding="ascii") as f:
            f.write("# %s callbook records made up by bench/generate.py\n" % book.upper())
            for call in calls:
                f.write(dx_record_line(rng, book, call) + "\n")
                for previous in alias_after.pop(call, []):
                    f.write("%s,%s\n" % (previous, call))
            # Stations that moved to the US: their alias lines lead into the US callbook.
            for target, previouses in sorted(alias_after.items()):
                for previous in previouses:
                    f.write("%s,%s\n" % (previous, target))
        real_set = set(real)
        result[book] = {"found": [c for c in calls if is_token(c)],
                        "realFound": [c for c in calls if c in real_set and is_token(c)],
                        "missing": missing, "aliases": sorted(aliases), "aliasTargets": aliases}
    return result


# --- Requests, users, White Pages ---------------------------------------------------------

MIX = [("usFound", 40), ("usMissing", 10), ("usAlias", 10), ("dxFound", 28),
       ("dxMissing", 6), ("dxAlias", 6)]
ONE_MESSAGE_MIX = ["usFound"] * 3 + ["usMissing", "usAlias", "dxFound", "dxFound", "dxFound",
                                     "dxMissing", "dxAlias"]
BBS_CALLS = ["N0BBS", "W1BBS", "K3BBS", "WA6BBS", "KB9BBS", "N7BBS", "W5BBS", "K0BBS"]
ROUTES = ["#NE.USA.NOAM", "#WPA.PA.USA.NOAM", "#NCA.CA.USA.NOAM", "#NTX.TX.USA.NOAM",
          "#EMA.MA.USA.NOAM", "#GBR.EU", "#ITA.EU", "#ON.CAN.NOAM"]


def pick(rng, pool, real):
    if real and rng.random() < 0.7:
        return rng.choice(real)
    return rng.choice(pool)


def request_callsign(rng, us, dx, kind=None):
    kind = kind or rng.choices([k for k, _ in MIX], [w for _, w in MIX])[0]
    book = rng.choice(list(DX_BOOKS))
    if kind == "usFound":
        call = pick(rng, us["found"], us["realFound"])
        return call, kind, "us", None
    if kind == "usMissing":
        # Now and then a licence that has expired: in the dump, but not in the book.
        pool = us["expired"] if rng.random() < 0.3 and us["expired"] else us["missing"]
        return rng.choice(pool), kind, "us", None
    if kind == "usAlias":
        call = rng.choice(us["aliases"])
        return call, kind, "us", us["aliasTargets"][call]
    if kind == "dxFound":
        return pick(rng, dx[book]["found"], dx[book]["realFound"]), kind, book, None
    if kind == "dxMissing":
        return rng.choice(dx[book]["missing"]), kind, book, None
    call = rng.choice(dx[book]["aliases"])
    return call, kind, book, dx[book]["aliasTargets"][call]


def book_of(call):
    return {"G": "uk", "I": "italy", "V": "canada"}.get(call[0], "us")


def message_text(rng, sender, calls):
    """One request message in the BBS's form: five callsigns in the title, five in the body."""
    bbs = rng.choice(BBS_CALLS)
    route = "%s.%s" % (bbs, rng.choice(ROUTES))
    title = " ".join(calls[:5])
    lines = []
    if rng.random() < 0.5:
        lines.append("SP CBKSRV @ N0BBS < %s" % sender)
        lines.append("%s @ %s" % (title, route))
    else:
        lines.append("SP CBKSRV < %s" % sender)
        lines.append(title)
        lines.append("R:261222/1613Z @:%s" % route)
        lines.append("R:261222/1610Z @:N0BBS.#NE.USA.NOAM")
    lines.append("Please look these up as well:")
    lines.append(" ".join(calls[5:]))
    lines.append("73 de %s" % sender)
    lines.append("/EX")
    for line in lines:
        assert len(line) <= 79, line
    return "".join(line + "\r\n" for line in lines)


# The most messages a server run walks in one request file (server/server_run.h): a larger
# plan is written as several request files, one run each, as the BBS would hand them over.
MOST_MESSAGES_PER_REQUEST = 100


def request_files(name, messages):
    """The request files of a plan: `name` alone, or name-1, name-2, ... of at most
    MOST_MESSAGES_PER_REQUEST messages each."""
    count = max(1, -(-messages // MOST_MESSAGES_PER_REQUEST))
    if count == 1:
        return [(name, messages)]
    return [("%s-%d" % (name, n + 1), min(MOST_MESSAGES_PER_REQUEST,
                                          messages - n * MOST_MESSAGES_PER_REQUEST))
            for n in range(count)]


def make_requests(rng, args, us, dx, senders, out):
    """The request files and what every callsign in them should get."""
    plans = {"one": 1, "many": args.messages}
    expected = {}
    for name, messages in plans.items():
        text = []
        entries = []
        for _ in range(messages):
            calls = []
            # The single message shows every kind of answer once at least.
            kinds = list(ONE_MESSAGE_MIX) if messages == 1 else [None] * 10
            rng.shuffle(kinds)
            while len(calls) < 10:
                call, kind, book, target = request_callsign(rng, us, dx, kinds[len(calls)])
                calls.append(call)
                entries.append({"call": call, "kind": kind, "book": book, "target": target})
            text.append(message_text(rng, rng.choice(senders), calls))
        files = request_files(name, messages)
        first = 0
        for file_name, file_messages in files:
            with open(os.path.join(out, "install", "requests", file_name + ".txt"), "w",
                      encoding="ascii", newline="") as f:
                f.write("".join(text[first:first + file_messages]))
            first += file_messages
        expected[name] = {"messages": messages, "callsigns": entries,
                          "files": [file_name for file_name, _ in files]}
    return expected


def make_users(rng, us, out):
    senders = sorted(set(rng.sample(us["realFound"] or us["found"], 200)))
    path = os.path.join(out, "records", "users.txt")
    with open(path, "w", encoding="ascii") as f:
        f.write("# Users of the benchmark BBS: callsign, language, first name.\n")
        f.write("N0BBS,0,Sysop\n")
        for call in senders:
            f.write("%s,0,%s\n" % (call, rng.choice(US_FIRST_NAMES).title()[:12]))
    return senders


def make_stations(rng, args, us, dx, expected, out):
    """White Pages: part of the stations the requests ask for, the rest at random."""
    stations = {}
    asked = [e["target"] or e["call"] for entries in expected.values()
             for e in entries["callsigns"] if e["kind"] in ("usFound", "dxFound", "usAlias",
                                                            "dxAlias")]
    for call in asked:
        if rng.random() < 0.4 and len(stations) < args.stations // 2:
            stations[call] = None
    pools = [us["found"]] * 3 + [dx[b]["found"] for b in DX_BOOKS]
    while len(stations) < args.stations:
        stations[rng.choice(rng.choice(pools))] = None
    path = os.path.join(out, "records", "stations.txt")
    with open(path, "w", encoding="ascii") as f:
        f.write("# White Pages of the benchmark BBS: callsign, home BBS.\n")
        for call in stations:
            bbs = rng.choice(BBS_CALLS)
            f.write("%s,%s.%s\n" % (call, bbs, rng.choice(ROUTES)))


# --- The installation around the books ----------------------------------------------------

SETTINGS = """; cbksrv settings of the benchmark installation.
bbs/system/server.cfg   ; 1: the BBS's server configuration
cd/                     ; 2: the callbook folder (CD-ROM)
help.txt                ; 3: sent when no callsign is named
10                      ; 4: most callsigns in one reply
texts/english.txt       ; 5: texts, language 0 (default)
"""

HOST_CONFIG = """# Server configuration of the benchmark BBS.
N0BBS-1 ; 0: the BBS callsign
JN18DT ; 1
1 ; 2
Benchmark County Packet BBS; 3: the text of the $c macro
bbs/system/; 4: the BBS system folder (INF.SYS, wp\\)
8 ; 5
2 ; 6
1 ; 7
0 ; 8
0 ; 9
cbksrv 1.0; 10: the text of the $V macro
0 ; 11
0 ; 12
bbs/mail/mail.in ; 13: the import file the BBS reads replies from
"""


def cbkbuild(tool, *words):
    result = subprocess.run([tool, *words], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        raise SystemExit("generate: cbkbuild %s failed (status %d)" % (words[0],
                                                                       result.returncode))
    return result.stdout + result.stderr


def cbkbuild_has_uls(tool):
    result = subprocess.run([tool, "us", "--help"], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    return "--uls" in result.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="folder to write (its path without '.')")
    parser.add_argument("--cbkbuild", required=True, help="the cbkbuild program")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--us", type=int, default=1500000, help="US licences")
    parser.add_argument("--dx", type=int, default=300000, help="records in each DX book")
    parser.add_argument("--stations", type=int, default=50000, help="White Pages stations")
    parser.add_argument("--messages", type=int, default=500, help="messages in the large request")
    parser.add_argument("--us-from", choices=["auto", "uls", "records"], default="auto",
                        help="make the US book from the dump or from the record file")
    parser.add_argument("--no-master-scp", action="store_true",
                        help="generate every callsign, even when MASTER.SCP is installed")
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    if "." in out:
        raise SystemExit("generate: the server finds its settings by cutting its path at the "
                         "first '.', so %s must hold none" % out)

    rng = random.Random(args.seed)
    real_calls = [] if args.no_master_scp else master_calls()
    phase("%d callsigns from %s" % (len(real_calls), MASTER_SCP) if real_calls
          else "every callsign generated")
    for folder in ("records", "install/requests", "install/texts", "install/bbs/system",
                   "install/bbs/mail", "install/cd", "keys"):
        os.makedirs(os.path.join(out, folder), exist_ok=True)

    log = []
    phase("US licences: drawing %d callsigns" % args.us)
    us = make_us(rng, args, real_calls, out)
    phase("DX books: %d records each" % args.dx)
    dx = make_dx(rng, args, real_calls, out, us["found"])
    phase("users, request files and %d White Pages stations" % args.stations)
    senders = make_users(rng, us, out)
    expected = make_requests(rng, args, us, dx, senders, out)
    make_stations(rng, args, us, dx, expected, out)

    install = os.path.join(out, "install")
    with open(os.path.join(install, "CBKSRV.CFG"), "w", encoding="ascii") as f:
        f.write(SETTINGS)
    with open(os.path.join(install, "bbs", "system", "server.cfg"), "w", encoding="ascii") as f:
        f.write(HOST_CONFIG)
    shutil.copy(os.path.join(EXAMPLES, "texts", "english.txt"),
                os.path.join(install, "texts", "english.txt"))
    shutil.copy(os.path.join(EXAMPLES, "help.txt"), os.path.join(install, "help.txt"))

    tool = os.path.abspath(args.cbkbuild)
    records = os.path.join(out, "records")
    cd = os.path.join(install, "cd")
    us_from = args.us_from
    if us_from == "auto":
        us_from = "uls" if cbkbuild_has_uls(tool) else "records"
    phase("cbkbuild us --%s" % ("uls" if us_from == "uls" else "records"))
    if us_from == "uls":
        log.append(cbkbuild(tool, "us", "--uls", os.path.join(out, "uls"), "--root", cd))
    else:
        log.append(cbkbuild(tool, "us", "--records", os.path.join(records, "us-records.txt"),
                            "--root", cd))
    for book in DX_BOOKS:
        phase("cbkbuild dx --book %s" % book)
        log.append(cbkbuild(tool, "dx", "--book", book, "--records",
                            os.path.join(records, "%s-records.txt" % book), "--root", cd))
    system = os.path.join(install, "bbs", "system")
    phase("cbkbuild users and whitepages")
    log.append(cbkbuild(tool, "users", os.path.join(records, "users.txt"), "--system", system))
    log.append(cbkbuild(tool, "whitepages", os.path.join(records, "stations.txt"),
                        "--system", system))

    # Keys for the micro-benchmarks: one callsign a line, by what the look-up meets.
    keys = {"us-found": us["realFound"][:2000] or us["found"][:2000],
            "us-missing": us["missing"][:2000], "us-alias": us["aliases"][:2000],
            "dx-found": [c for b in DX_BOOKS for c in dx[b]["found"][:700]],
            "dx-missing": [c for b in DX_BOOKS for c in dx[b]["missing"][:700]]}
    for name, calls in keys.items():
        with open(os.path.join(out, "keys", name + ".txt"), "w", encoding="ascii") as f:
            f.write("".join(c + "\n" for c in calls))

    manifest = {"seed": args.seed, "us": args.us, "dx": args.dx, "stations": args.stations,
                "usFrom": us_from, "masterScp": bool(real_calls),
                "requests": expected, "cbkbuild": log}
    with open(os.path.join(out, "manifest.json"), "w", encoding="ascii") as f:
        json.dump(manifest, f, indent=1)
    phase("done")


if __name__ == "__main__":
    main()
