
 ***** CORRECT ***** (VERSION Mar 30, 2022  BUILT=20220330)  dd-Mon-yyyy


 INPUT PARAMETER VALUES from file    ZIRP.INP   
 -----------------------------------------------
 MAXIMUM_NUMBER_OF_PROCESSORS=   *
 REFERENCE_DATA_SET=
 USE_REFERENCE_IN_POSTREFINEMENT= FALSE
 POSTREFINE= SKALA
 SPACE_GROUP_NUMBER=   89
 UNIT_CELL_CONSTANTS=    79.100    79.100    38.000  90.000  90.000  90.000
 MAX_CELL_AXIS_ERROR=    0.0300
 MAX_CELL_ANGLE_ERROR=    3.0000
 INCLUDE_RESOLUTION_RANGE=    50.000     0.000
 OVERLOAD=   1048576
 AIR=  0.000000   SILICON=   -1.0000   SENSOR_THICKNESS=    0.0000
 MINIMUM_EWALD_OFFSET_CORRECTION=  0.400
 REJECT_ALIEN=    20.000
 VERBOSE=  0

 OUTPUT_FILE=ZIRP_ASCII.HKL
 LONG_OUTPUT_FILE=
  INPUT_FILE=INTEGRATE.HKL

 ------------------------------------------------------------------------
 INPUT_FILE=INTEGRATE.HKL
 IMAGE_DIRECTORY=/data/sim/img_?????.cbf
 NUMBER OF SNAPSHOT IMAGES               8
 NUMBER OF ACCEPTED REFLECTIONS        400
 ROTATION_AXIS=   1.00000   0.00000   0.00000  OSCILLATION_RANGE=   0.00000
 FRACTION_OF_POLARIZATION=  0.99
 POLARIZATION_PLANE_NORMAL=  0.0000  1.0000  0.0000
 MEDIAN DIRECTION COSINES OF INCIDENT WAVEVECTORS   0.000030  0.000090  1.000000
 MEDIAN DETECTOR ORIGIN   ORGX=  737.48  ORGY=  839.49  F=  200.00
 E.S.D. DETECTOR ORIGIN            0.01           0.01        0.00
 NUMBER OF IGNORED IMAGES (OUTLIERS)             0

 ------------------------------------------------------------------------
 Resolution of data (Angstroem)     16.74      1.81

 ------------------------------------------------------------------------
 MEDIAN CELL CONSTANTS FOR      8 IMAGES
          79.10   79.10   38.00  90.000  90.000  90.000
 r.m.s. error (Angstrom) of median cell constants      0.001
 NUMBER OF IMAGES WITH BAD CELL CONSTANTS       0

 ------------------------------------------------------------------------
 SPACE_GROUP_NUMBER=   89
 MEDIAN CELL CONSTANTS     79.10    79.10    38.00  90.000  90.000  90.000
 UNIT CELL VOLUME      2.3776E+05
 resolution range (Angstrom)      16.74      1.81

 *****  8 EQUIVALENT POSITIONS IN SPACE GROUP # 89 *****

    If x',y',z' is an equivalent position to x,y,z, then
        x'=x*ML(1)+y*ML( 2)+z*ML( 3)+ML( 4)/12.0
        y'=x*ML(5)+y*ML( 6)+z*ML( 7)+ML( 8)/12.0
        z'=x*ML(9)+y*ML(10)+z*ML(11)+ML(12)/12.0

    #    1  2  3  4    5  6  7  8    9 10 11 12 
    1    1  0  0  0    0  1  0  0    0  0  1  0
    2    0 -1  0  0    1  0  0  0    0  0  1  0
    3    1  0  0  0    0 -1  0  0    0  0 -1  0
    4   -1  0  0  0    0 -1  0  0    0  0  1  0
    5    0 -1  0  0   -1  0  0  0    0  0 -1  0
    6    0  1  0  0    1  0  0  0    0  0 -1  0
    7    0  1  0  0   -1  0  0  0    0  0  1  0
    8   -1  0  0  0    0  1  0  0    0  0 -1  0

 NUMBER OF POSSIBLE REFLECTION KEYS IN HASH TABLE       21045
 SIZE OF HASH TABLE (increased for quadratic probing)   42101
 Fiedel pairs have different KEY entries in the table so that
 Number of   KEYS = 2 * ACENTRIC + CENTRIC + ABSENT

      RESOLUTION_SHELL      KEYS  ACENTRIC   CENTRIC    ABSENT
     16.738      8.563       176        55        66         0
      8.563      6.495       258        97        64         0
      6.495      5.441       318       127        64         0
      5.441      4.776       377       156        65         0
      4.776      4.307       421       178        65         0
      4.307      3.953       455       193        69         0
      3.953      3.675       503       219        65         0
      3.675      3.448       521       229        63         0
      3.448      3.258       568       251        66         0
      3.258      3.097       592       262        68         0
      3.097      2.958       613       278        57         0
      2.958      2.835       660       295        70         0
      2.835      2.727       679       308        63         0
      2.727      2.630       711       320        71         0
      2.630      2.543       722       331        60         0
      2.543      2.464       758       343        72         0
      2.464      2.392       762       352        58         0
      2.392      2.326       800       366        68         0
      2.326      2.265       823       380        63         0
      2.265      2.209       860       395        70         0
      2.209      2.157       864       401        62         0
      2.157      2.108       850       391        68         0
      2.108      2.062       931       431        69         0
      2.062      2.019       928       433        62         0
      2.019      1.979       924       429        66         0
      1.979      1.941       966       451        64         0
      1.941      1.905       958       448        62         0
      1.905      1.872      1032       480        72         0
      1.872      1.839      1009       475        59         0
      1.839      1.809      1006       471        64         0
     16.738      1.809     21045      9545      1955         0

 ------------------------------------------------------------------------
 NUMBER OF UNIQUE REFERENCE REFLECTIONS        0
  (-1: external REFERENCE file unavailable)
 NUMBER OF POSSIBLE UNIQUE  REFLECTIONS    11500
 SELECT IMAGES COMPATIBLE WITH REFERENCE   FALSE


 NUMBER of external REFERENCE REFLECTIONS used for DECISION MAKING        0
 NUMBER OF IMAGES                             8
 NUMBER OF UNIQUELY INDEXED IMAGES            8
 IMAGES WITH MULTIPLE INDEXING CHOICES        0
 NUMBER OF EXCLUDED IMAGES                    0
 NUMBER OF POSSIBLE UNIT CELL SETTINGS        1

 ------------------------------------------------------------------------
 DETERMINATION OF AN INTERNALLY CONSISTENT INDEXING SCHEME FOR        8 IMAGES
 BY THE SELECTIVE BREEDING METHOD.
 CYCLE=  1 NUMBER OF INCONSISTENTLY INDEXED IMAGES       0 NUMBER OF COMPARED IMAGES       8

 NUMBER OF CONSISTENTLY INDEXED IMAGES       8

 cpu time used                    * sec
 elapsed wall-clock time          * sec
  !!! ERROR !!! STEP CORRECT NOT AVAILABLE IN THIS BUILD
