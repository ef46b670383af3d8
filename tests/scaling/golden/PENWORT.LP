
 ***** PENWORT ***** (VERSION Mar 30, 2022  BUILT=20220330)  dd-Mon-yyyy


 INPUT PARAMETER VALUES from file    PENWORT.INP
 -----------------------------------------------
 MAXIMUM_NUMBER_OF_PROCESSORS=   *
 REFERENCE_DATA_SET=
 USE_REFERENCE_IN_POSTREFINEMENT= FALSE
 POSTREFINE= SKALA
 SPACE_GROUP_NUMBER=   75
 UNIT_CELL_CONSTANTS=    79.100    79.100    38.000  90.000  90.000  90.000
 MAX_CELL_AXIS_ERROR=    0.0300
 MAX_CELL_ANGLE_ERROR=    3.0000
 INCLUDE_RESOLUTION_RANGE=    50.000     0.000
 OVERLOAD=   1000000
 AIR=  0.000000   SILICON=   -1.0000   SENSOR_THICKNESS=    0.0000
 MINIMUM_EWALD_OFFSET_CORRECTION=  0.400
 REJECT_ALIEN=    20.000
 VERBOSE=  2

 OUTPUT_FILE=merged.hkl
 LONG_OUTPUT_FILE=
  INPUT_FILE=one.hkl
  INPUT_FILE=two.hkl

 ------------------------------------------------------------------------
 INPUT_FILE=one.hkl
 IMAGE_DIRECTORY=/data/sim/img_?????.cbf
 NUMBER OF SNAPSHOT IMAGES               6
 NUMBER OF ACCEPTED REFLECTIONS        300
 ROTATION_AXIS=   1.00000   0.00000   0.00000  OSCILLATION_RANGE=   0.00000
 FRACTION_OF_POLARIZATION=  0.99
 POLARIZATION_PLANE_NORMAL=  0.0000  1.0000  0.0000
 MEDIAN DIRECTION COSINES OF INCIDENT WAVEVECTORS  -0.000100 -0.000150  1.000000
 MEDIAN DETECTOR ORIGIN   ORGX=  737.48  ORGY=  839.49  F=  200.00
 E.S.D. DETECTOR ORIGIN            0.04           0.01        0.00
 NUMBER OF IGNORED IMAGES (OUTLIERS)             0

 ------------------------------------------------------------------------
 INPUT_FILE=two.hkl
 IMAGE_DIRECTORY=/data/sim/second/img_?????.cbf
 NUMBER OF SNAPSHOT IMAGES               5
 NUMBER OF ACCEPTED REFLECTIONS        200
 ROTATION_AXIS=   1.00000   0.00000   0.00000  OSCILLATION_RANGE=   0.00000
 FRACTION_OF_POLARIZATION=  0.99
 POLARIZATION_PLANE_NORMAL=  0.0000  1.0000  0.0000
 MEDIAN DIRECTION COSINES OF INCIDENT WAVEVECTORS   0.000200 -0.000180  1.000000
 MEDIAN DETECTOR ORIGIN   ORGX=  737.48  ORGY=  839.50  F=  200.00
 E.S.D. DETECTOR ORIGIN            0.06           0.03        0.00
 NUMBER OF IGNORED IMAGES (OUTLIERS)             1
  IMAGE#    INCIDENT BEAM DIRECTION      IMAGE NAME
       9  0.017550 -0.000010  0.999846   img_00003.cbf

 ------------------------------------------------------------------------
 Resolution of data (Angstroem)     31.43      1.80

 ------------------------------------------------------------------------
 MEDIAN CELL CONSTANTS FOR     10 IMAGES
          79.10   79.10   38.00  90.000  90.000  90.000
 r.m.s. error (Angstrom) of median cell constants      0.001
 NUMBER OF IMAGES WITH BAD CELL CONSTANTS       0

 *** VERBOSE: SETTING AMBIGUITIES FOR EACH SNAPSHOT
    1    2    1
  0-1 0 0 1 0 0 0 0 0 1 0   -14.  -72.   14.   -60.   29.   20.   -49.  -16.  -29.
 -1 0 0 0 0 1 0 0 0 0-1 0    72.   14.  -14.   -29.   60.  -20.    16.   49.   29.
    2    2    1
 -1 0 0 0 0-1 0 0 0 0 1 0   -49.  -27.  -27.   -30.   73.   -4.    54.   16.  -27.
  1 0 0 0 0-1 0 0 0 0-1 0    49.  -27.   27.    30.   73.    4.   -54.   16.   27.
    3    2    1
  0 1 0 0 1 0 0 0 0 0-1 0    48.   33.  -25.    39.   36.   28.    49.  -62.    3.
  1 0 0 0 0 1 0 0 0 0 1 0    33.   48.   25.    36.   39.  -28.   -62.   49.   -3.
    4    2    1
 -1 0 0 0 0 1 0 0 0 0-1 0    66.    2.  -21.    42.  -23.   30.   -11.  -76.  -10.
 -1 0 0 0 0-1 0 0 0 0 1 0    66.   -2.   21.    42.   23.  -30.   -11.   76.   10.
    5    2    1
  1 0 0 0 0-1 0 0 0 0-1 0   -56.   32.  -22.    41.   67.   -2.    38.  -27.  -31.
 -1 0 0 0 0-1 0 0 0 0 1 0    56.   32.   22.   -41.   67.    2.   -38.  -27.   31.
    6    2    1
  1 0 0 0 0-1 0 0 0 0-1 0    30.  -46.  -27.    -1.   61.  -24.    73.   20.   11.
  0 1 0 0-1 0 0 0 0 0 1 0    46.  -30.   27.   -61.    1.   24.   -20.  -73.  -11.
    7    2    1
 -1 0 0 0 0 1 0 0 0 0-1 0   -63.  -12.   23.   -22.   75.   -5.   -43.  -21.  -30.
  1 0 0 0 0 1 0 0 0 0 1 0    63.  -12.  -23.    22.   75.    5.    43.  -21.   30.
    8    2    1
  1 0 0 0 0 1 0 0 0 0 1 0   -10.   36.  -33.     3.   70.   17.    78.    2.   -5.
 -1 0 0 0 0 1 0 0 0 0-1 0    10.   36.   33.    -3.   70.  -17.   -78.    2.    5.
    9   -1    0
   10    2    1
 -1 0 0 0 0-1 0 0 0 0 1 0    73.  -29.   -5.    30.   59.   20.    -8.  -43.   32.
 -1 0 0 0 0 1 0 0 0 0-1 0    73.   29.    5.    30.  -59.  -20.    -8.   43.  -32.
   11    2    1
  0-1 0 0-1 0 0 0 0 0-1 0   -20.  -24.   35.     4.   75.   12.   -76.   10.   -8.
  0 1 0 0-1 0 0 0 0 0 1 0    20.  -24.  -35.    -4.   75.  -12.    76.   10.    8.

 ------------------------------------------------------------------------
 SPACE_GROUP_NUMBER=   75
 MEDIAN CELL CONSTANTS     79.10    79.10    38.00  90.000  90.000  90.000
 UNIT CELL VOLUME      2.3776E+05
 resolution range (Angstrom)      31.43      1.80

 *****  4 EQUIVALENT POSITIONS IN SPACE GROUP # 75 *****

    If x',y',z' is an equivalent position to x,y,z, then
        x'=x*ML(1)+y*ML( 2)+z*ML( 3)+ML( 4)/12.0
        y'=x*ML(5)+y*ML( 6)+z*ML( 7)+ML( 8)/12.0
        z'=x*ML(9)+y*ML(10)+z*ML(11)+ML(12)/12.0

    #    1  2  3  4    5  6  7  8    9 10 11 12 
    1    1  0  0  0    0  1  0  0    0  0  1  0
    2    0 -1  0  0    1  0  0  0    0  0  1  0
    3   -1  0  0  0    0 -1  0  0    0  0  1  0
    4    0  1  0  0   -1  0  0  0    0  0  1  0

 NUMBER OF POSSIBLE REFLECTION KEYS IN HASH TABLE       42569
 SIZE OF HASH TABLE (increased for quadratic probing)   85147
 Fiedel pairs have different KEY entries in the table so that
 Number of   KEYS = 2 * ACENTRIC + CENTRIC + ABSENT

      RESOLUTION_SHELL      KEYS  ACENTRIC   CENTRIC    ABSENT
     31.432      9.432       298       124        50         0
      9.432      6.825       492       221        50         0
      6.825      5.617       620       285        50         0
      5.617      4.884       734       341        52         0
      4.884      4.379       817       383        51         0
      4.379      4.004       928       440        48         0
      4.004      3.711       994       471        52         0
      3.711      3.474      1056       505        46         0
      3.474      3.278      1147       547        53         0
      3.278      3.111      1193       572        49         0
      3.111      2.968      1264       606        52         0
      2.968      2.843      1328       639        50         0
      2.843      2.732      1354       654        46         0
      2.732      2.633      1463       704        55         0
      2.633      2.545      1445       697        51         0
      2.545      2.464      1540       745        50         0
      2.464      2.391      1566       759        48         0
      2.391      2.324      1614       781        52         0
      2.324      2.262      1666       809        48         0
      2.262      2.205      1718       833        52         0
      2.205      2.153      1761       856        49         0
      2.153      2.103      1788       868        52         0
      2.103      2.057      1884       917        50         0
      2.057      2.014      1857       903        51         0
      2.014      1.974      1930       940        50         0
      1.974      1.935      1934       942        50         0
      1.935      1.899      1960       955        50         0
      1.899      1.865      2071      1012        47         0
      1.865      1.833      2030       988        54         0
      1.833      1.802      2117      1035        47         0
     31.432      1.802     42569     20532      1505         0

 ------------------------------------------------------------------------
 NUMBER OF UNIQUE REFERENCE REFLECTIONS        0
  (-1: external REFERENCE file unavailable)
 NUMBER OF POSSIBLE UNIQUE  REFLECTIONS    22037
 SELECT IMAGES COMPATIBLE WITH REFERENCE   FALSE


 NUMBER of external REFERENCE REFLECTIONS used for DECISION MAKING        0
 NUMBER OF IMAGES                            11
 NUMBER OF UNIQUELY INDEXED IMAGES            0
 IMAGES WITH MULTIPLE INDEXING CHOICES       10
 NUMBER OF EXCLUDED IMAGES                    1
 NUMBER OF POSSIBLE UNIT CELL SETTINGS        2

 ------------------------------------------------------------------------
 DETERMINATION OF AN INTERNALLY CONSISTENT INDEXING SCHEME FOR       11 IMAGES
 BY THE SELECTIVE BREEDING METHOD.
 CYCLE=  1 NUMBER OF INCONSISTENTLY INDEXED IMAGES       0 NUMBER OF COMPARED IMAGES      11

 NUMBER OF CONSISTENTLY INDEXED IMAGES      10

 cpu time used                    * sec
 elapsed wall-clock time          * sec
  !!! ERROR !!! STEP PENWORT NOT AVAILABLE IN THIS BUILD
