
 ***** PENWORT ***** (VERSION Mar 30, 2022  BUILT=20220330)  dd-Mon-yyyy


 INPUT PARAMETER VALUES from file    PENWORT.INP
 -----------------------------------------------
 MAXIMUM_NUMBER_OF_PROCESSORS=   *
 REFERENCE_DATA_SET=
 USE_REFERENCE_IN_POSTREFINEMENT= FALSE
 POSTREFINE= SKALA B-FACTOR
 POSTREFINE= SKALA BEAM ORIENTATION CELL B-FACTOR MOSAICITY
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
 LONG_OUTPUT_FILE=UNMERGED.HKL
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

 ------------------------------------------------------------------------
 NUMBER OF IMAGES INCLUDED IN SCALING                   10
 NUMBER OF OBSERVATIONS CONSIDERED FOR SCALING          12
 NUMBER OF OUTLIER REFLECTIONS OMITTED                   0
 MAXIMUM SCALING FACTOR SHIFT IN LAST CYCLE        2.5E-05
    (expected <1.0E-3)
 NUMBER OF DISJUNCT SUBSETS OF IMAGES                    5
  SUBSET         NUMBER OF CONNECTED IMAGES IN EACH SUBSET
     1                                    4
     2                                    3
     3                                    1
     4                                    1
     5                                    1

 ------------------------------------------------------------------------
 CONSISTENCY OF REFLECTION INTENSITIES RECORDED BY THE SNAPSHOTS
 CHOICE   selected_alternative/number_of_alternative_basis_settings
 RHO      mean correlation of selected alternative with.
           all other snapshot images
           Statistically significant assignments are marked by * 
 NPAIR    number of compared reflections
 SCALE    scaling factor
 B-FACTOR relative resolution fall-off compared with the reference data
 a,b,c    lab coordinates of the chosen unit cell basis

  IMAGE   CHOICE   RHO   NPAIR   SCALE   B-FACTOR           a                  b                  c
      1    0/ 2   0.00       0 -3.81E-01    0.00   -14.  -60.  -49.   -72.   29.  -16.    14.   20.  -29.
      2    1/ 2   0.00       0  1.18E+00    0.00   -49.  -30.   54.   -27.   73.   16.   -27.   -4.  -27.
      3    1/ 2   0.00       0  1.02E+00    0.00    48.   39.   49.    33.   36.  -62.   -25.   28.    3.
      4    0/ 2   0.00       0 -1.00E+00    0.00    66.   42.  -11.     2.  -23.  -76.   -21.   30.  -10.
      5    0/ 2   0.00       0 -2.05E+01    0.00   -56.   41.   38.    32.   67.  -27.   -22.   -2.  -31.
      6    1/ 2   0.00       0  8.97E-01    0.00    30.   -1.   73.   -46.   61.   20.   -27.  -24.   11.
      7    1/ 2   0.00       0  8.58E-01    0.00   -63.  -22.  -43.   -12.   75.  -21.    23.   -5.  -30.
      8    0/ 2   0.00       0 -1.00E+00    0.00   -10.    3.   78.    36.   70.    2.   -33.   17.   -5.
      9    0/ 0   0.00       0  1.00E+00    0.00    28.   33.  -66.    60.   32.   41.    21.  -31.   -7.
     10    0/ 2   0.00       0 -9.71E-01    0.00    73.   30.   -8.   -29.   59.  -43.    -5.   20.   32.
     11    0/ 2   0.00       0 -1.00E+00    0.00   -20.    4.  -76.   -24.   75.   10.    35.   12.   -8.

 ------------------------------------------------------------------------
 STATISTICS OF POST-REFINEMENT CYCLES
 NIMG     total number of accepted images
 NACC     total number of accepted reflections for refinements
 RMSXY    r.m.s. deviation of spot positions (pixels)
 RMSI     r.m.s. difference between recorded and expected
          intensity in standard deviations of recorded intensity
 CHI      SQRT(SUM{[(Iobs-C*Iref)/Sigma]^2}/Nfree)   with
          Iobs = intensity recorded by snapshot
          Iref = best guess for the fully recorded intensity
          C    = correction factor (Lorentz, polarization etc.)
          Sigma= estimated error of Iobs (after overall scaling)
          Nfree= number of degrees of freedom
 MAXGRAD  convergence indicator of the refinement procedure
          <0.001 : successful refinement of the specified parameters
          To avoid possible problems only SKALA is refined By default.

   NIMG    NACC  RMSXY    RMSI   MAXGRAD  REFINED_PARAMETERS
      4     190    0.3  1.2E-01  4.7E-03 SKALA B-FACTOR

 ------------------------------------------------------------------------
 DEBUG:: REFLEX INFO AFTER CYCLE     1
 IMG,IRFL,I2HKL(:,JRFL),FFOBS,SDOBS,CC,FF,DelX,DelY,DelI

      2      1  -36   -4  -10    1  4.13E+04  2.18E+03  8.26E+02  5.00E+01     0.0     0.4  2.37E-04
      2      2   -9   18    0    1  4.03E+06  2.05E+05  1.93E+03  2.09E+03    -0.2     0.3 -3.82E-03
      2      3    5   11    5    1  1.40E+07  7.34E+05  2.33E+03  6.03E+03    -0.1    -0.1 -4.16E-03
      2      4    2  -32    1    1  8.11E+05  3.84E+04  1.28E+03  6.34E+02    -0.1     0.1 -2.05E-03
      2      5   16  -27   10    1  2.07E+06  1.06E+05  1.11E+03  1.87E+03    -0.2    -0.1 -7.44E-04
      2      6   -7  -43   -1    1  3.98E+05  2.01E+04  9.80E+02  4.07E+02     0.3    -0.5  7.25E-04
      2      7  -31   25   -4    1  6.40E+05  1.70E+01  1.05E+03  6.12E+02    -0.2    -0.4 -5.50E-02
      2      8   -6   -4   -3    1  2.23E+07  1.13E+06  3.90E+03  5.72E+03     0.0    -0.0 -4.77E-03
      2      9   -4   10    0    1  1.05E+04  5.57E+02  3.51E+03  3.00E+00     0.4    -0.2 -4.51E-03
      2     10  -16    6   -5    1  2.37E+07  1.16E+06  1.87E+03  1.26E+04     0.5    -0.2 -3.98E-03
      2     11   21  -15   15    1  2.39E+06  5.89E+01  9.41E+02  2.54E+03    -0.1    -0.0  9.00E-01
      2     12  -10   37    8    1  1.75E+06  9.19E+04  1.02E+03  1.72E+03     0.0     0.0  2.39E-04
      2     13   19   -2   14    1  6.16E+05  2.99E+04  1.02E+03  6.02E+02    -0.0    -0.3 -1.43E-03
      2     14   17   -5   11    1  4.68E+05  2.31E+04  1.27E+03  3.70E+02    -0.1    -0.0 -2.58E-03
      2     15  -14   37    6    1  5.90E+05  3.14E+04  1.05E+03  5.61E+02    -0.1    -0.2  1.65E-04
      2     16   -4    5   -1    1  1.57E+07  7.81E+05  5.57E+03  2.82E+03     0.1     0.0 -5.01E-03
      2     17   21  -17   15    1  2.02E+06  1.03E+05  9.36E+02  2.16E+03     0.0     0.1  1.22E-04
      2     18   21  -16   15    1  9.33E+04  4.60E+03  9.38E+02  9.95E+01     0.1    -0.1  2.38E-05
      2     19  -17   17   -3    1  4.57E+05  2.33E+04  1.58E+03  2.90E+02     0.3     0.1 -3.17E-03
      2     20  -22   -9   -8    1  2.84E+06  1.40E+05  1.22E+03  2.33E+03    -0.1     0.2 -2.57E-03
      2     21  -10    0   -4    1  3.12E+06  1.50E+05  2.85E+03  1.09E+03    -0.5     0.0 -4.77E-03
      2     22   -3   19    3    1  1.29E+06  7.38E+04  1.90E+03  6.81E+02     0.1     0.0 -3.38E-03
      2     23  -15   10   -4    1  2.41E+06  1.28E+05  1.91E+03  1.26E+03    -0.1     0.1 -3.68E-03
      2     24    8  -29    4    1  3.62E+05  1.79E+04  1.32E+03  2.74E+02    -0.3    -0.1 -2.14E-03
      2     25    4   21    8    1  3.56E+06  1.82E+05  1.38E+03  2.58E+03     0.0    -0.0 -2.79E-03
      2     26   19  -25   13    1  1.00E+06  5.44E+04  9.92E+02  1.01E+03     0.0    -0.4  1.52E-04
      2     27   -1   34   12    1  5.11E+05  2.54E+04  9.29E+02  5.49E+02    -0.1    -0.0  3.63E-04
      2     28    6  -13    2    1  1.02E+06  5.24E+04  2.55E+03  3.97E+02     0.4     0.1 -4.30E-03
      2     29  -15  -36   -5    1  1.68E+05  4.30E+00  9.52E+02  1.76E+02     0.1     0.0 -2.11E-01
      2     30    1  -28    0    1  1.39E+06  6.39E+04  1.42E+03  9.76E+02    -0.4     0.3 -2.94E-03
      2     31  -33  -11  -10    1  5.85E+05  1.52E+01  8.32E+02  7.03E+02    -0.1    -0.1 -6.07E-01
      2     32   19    6   17    1  6.31E+05  1.67E+01  8.31E+02  7.59E+02     0.1    -0.1 -8.58E-02
      2     33   -9   24    2    1  1.30E+06  6.58E+04  1.53E+03  8.54E+02     0.0     0.2 -3.02E-03
      2     34    3  -28    1    1  1.19E+06  5.92E+04  1.42E+03  8.37E+02     0.1    -0.1 -2.69E-03
      2     35  -25    7   -7    1  3.54E+06  1.76E+05  1.25E+03  2.83E+03     0.0     0.2 -2.41E-03
      2     36   -1   26    7    1  5.39E+06  2.89E+05  1.29E+03  4.17E+03    -0.1    -0.1 -2.23E-03
      2     37  -33   19   -6    1  1.74E+06  9.08E+04  1.01E+03  1.72E+03    -0.0    -0.2 -1.72E-04
      2     38   19   -7   13    1  4.05E+06  2.24E+05  1.08E+03  3.75E+03    -0.2     0.2 -1.46E-03
      2     39   13   10   11    1  4.40E+06  2.12E+05  1.26E+03  3.50E+03    -0.2    -0.0 -2.78E-03
      2     40   -4  -30   -2    1  4.78E+06  2.36E+05  1.29E+03  3.72E+03    -0.3     0.1 -2.29E-03
      2     41   -1  -35    0    1  7.45E+06  3.92E+05  1.17E+03  6.35E+03    -0.1     0.4 -1.28E-03
      2     42  -26   25   -3    1  3.49E+06  1.80E+05  1.14E+03  3.06E+03    -0.1    -0.1 -9.70E-04
      2     43    6  -19    2    1  5.58E+06  3.04E+05  1.90E+03  2.94E+03     0.1    -0.1 -3.54E-03
      2     44    3   -4    1    1  1.81E+07  8.79E+05  6.86E+03  2.63E+03     0.3     0.0 -5.17E-03
      2     45    8    3    5    1  2.80E+07  1.50E+06  2.72E+03  1.03E+04    -0.0    -0.2 -4.26E-03
      2     46    1   -4    0    1  2.14E+07  1.04E+06  8.99E+03  2.37E+03    -0.1    -0.1 -5.24E-03
      2     47  -14    2   -5    1  6.98E+06  3.46E+05  2.09E+03  3.34E+03    -0.2     0.1 -4.22E-03
      2     48   -3    8    0    1  4.24E+06  2.25E+05  4.36E+03  9.71E+02     0.1    -0.6 -4.60E-03
      2     49   14    0    9    1  1.69E+06  8.65E+04  1.55E+03  1.09E+03     0.0    -0.1 -3.36E-03
      2     50    0    6    1    1  4.46E+06  2.27E+05  5.83E+03  7.65E+02    -0.4     0.4 -4.91E-03
      4     190    0.3  1.2E-03  7.3E-01 SKALA BEAM ORIENTATION CELL B-FACTOR MOSAICITY

 ------------------------------------------------------------------------
 DEBUG:: REFLEX INFO AFTER CYCLE     2
 IMG,IRFL,I2HKL(:,JRFL),FFOBS,SDOBS,CC,FF,DelX,DelY,DelI

      2      1  -36   -4  -10    1  4.13E+04  2.18E+03  8.26E+02  5.00E+01     0.0     0.4 -3.11E-04
      2      2   -9   18    0    1  4.03E+06  2.05E+05  1.93E+03  2.09E+03    -0.2     0.4 -2.54E-04
      2      3    5   11    5    1  1.40E+07  7.34E+05  2.33E+03  6.03E+03    -0.1    -0.0 -1.62E-04
      2      4    2  -32    1    1  8.11E+05  3.84E+04  1.28E+03  6.34E+02    -0.2     0.1 -2.80E-04
      2      5   16  -27   10    1  2.07E+06  1.06E+05  1.11E+03  1.87E+03    -0.2    -0.1 -4.94E-04
      2      6   -7  -43   -1    1  3.98E+05  2.01E+04  9.80E+02  4.07E+02     0.3    -0.5 -8.38E-05
      2      7  -31   25   -4    1  6.40E+05  1.42E+01  1.05E+03  6.12E+02    -0.1    -0.4  8.79E-03
      2      8   -6   -4   -3    1  2.23E+07  1.13E+06  3.90E+03  5.72E+03     0.0    -0.0 -8.13E-05
      2      9   -4   10    0    1  1.05E+04  5.57E+02  3.51E+03  3.00E+00     0.4    -0.2 -1.23E-04
      2     10  -16    6   -5    1  2.37E+07  1.16E+06  1.87E+03  1.26E+04     0.5    -0.2 -1.99E-04
      2     11   21  -15   15    1  2.39E+06  4.91E+01  9.41E+02  2.54E+03    -0.1    -0.0 -1.02E-02
      2     12  -10   37    8    1  1.75E+06  9.19E+04  1.02E+03  1.72E+03     0.1     0.0 -1.06E-03
      2     13   19   -2   14    1  6.16E+05  2.99E+04  1.02E+03  6.02E+02    -0.0    -0.3 -3.05E-04
      2     14   17   -5   11    1  4.68E+05  2.31E+04  1.27E+03  3.70E+02    -0.1     0.0 -3.73E-04
      2     15  -14   37    6    1  5.90E+05  3.14E+04  1.05E+03  5.61E+02    -0.1    -0.2  1.72E-03
      2     16   -4    5   -1    1  1.57E+07  7.81E+05  5.57E+03  2.82E+03     0.1     0.0 -1.56E-04
      2     17   21  -17   15    1  2.02E+06  1.03E+05  9.36E+02  2.16E+03     0.0     0.1 -3.69E-04
      2     18   21  -16   15    1  9.33E+04  4.60E+03  9.38E+02  9.95E+01     0.0    -0.1 -6.42E-04
      2     19  -17   17   -3    1  4.57E+05  2.33E+04  1.58E+03  2.90E+02     0.3     0.1  3.96E-04
      2     20  -22   -9   -8    1  2.84E+06  1.40E+05  1.22E+03  2.33E+03    -0.0     0.2  3.80E-04
      2     21  -10    0   -4    1  3.12E+06  1.50E+05  2.85E+03  1.09E+03    -0.5     0.1  9.15E-05
      2     22   -3   19    3    1  1.29E+06  7.38E+04  1.90E+03  6.81E+02     0.1     0.1  7.36E-04
      2     23  -15   10   -4    1  2.41E+06  1.28E+05  1.91E+03  1.26E+03    -0.0     0.1 -4.14E-04
      2     24    8  -29    4    1  3.62E+05  1.79E+04  1.32E+03  2.74E+02    -0.3    -0.1 -6.71E-04
      2     25    4   21    8    1  3.56E+06  1.82E+05  1.38E+03  2.58E+03     0.0    -0.0 -1.23E-03
      2     26   19  -25   13    1  1.00E+06  5.44E+04  9.92E+02  1.01E+03     0.0    -0.3 -5.79E-04
      2     27   -1   34   12    1  5.11E+05  2.54E+04  9.29E+02  5.49E+02    -0.1     0.0  2.35E-03
      2     28    6  -13    2    1  1.02E+06  5.24E+04  2.55E+03  3.97E+02     0.4     0.2 -2.46E-04
      2     29  -15  -36   -5    1  1.68E+05  3.58E+00  9.52E+02  1.76E+02     0.1    -0.0 -6.10E-02
      2     30    1  -28    0    1  1.39E+06  6.39E+04  1.42E+03  9.76E+02    -0.4     0.3 -3.58E-04
      2     31  -33  -11  -10    1  5.85E+05  1.27E+01  8.32E+02  7.03E+02    -0.1    -0.1  2.16E-01
      2     32   19    6   17    1  6.31E+05  1.40E+01  8.31E+02  7.59E+02     0.1    -0.1  2.24E-02
      2     33   -9   24    2    1  1.30E+06  6.58E+04  1.53E+03  8.54E+02     0.0     0.3 -2.21E-03
      2     34    3  -28    1    1  1.19E+06  5.92E+04  1.42E+03  8.37E+02     0.0    -0.1 -4.59E-04
      2     35  -25    7   -7    1  3.54E+06  1.76E+05  1.25E+03  2.83E+03     0.0     0.2 -1.34E-04
      2     36   -1   26    7    1  5.39E+06  2.89E+05  1.29E+03  4.17E+03    -0.1    -0.1 -2.25E-03
      2     37  -33   19   -6    1  1.74E+06  9.08E+04  1.01E+03  1.72E+03    -0.0    -0.2 -2.38E-03
      2     38   19   -7   13    1  4.05E+06  2.24E+05  1.08E+03  3.75E+03    -0.2     0.2 -3.28E-04
      2     39   13   10   11    1  4.40E+06  2.12E+05  1.26E+03  3.50E+03    -0.2     0.0  7.04E-04
      2     40   -4  -30   -2    1  4.78E+06  2.36E+05  1.29E+03  3.72E+03    -0.3     0.1 -1.51E-04
      2     41   -1  -35    0    1  7.45E+06  3.92E+05  1.17E+03  6.35E+03    -0.1     0.4 -7.47E-04
      2     42  -26   25   -3    1  3.49E+06  1.80E+05  1.14E+03  3.06E+03    -0.0    -0.1  2.81E-03
      2     43    6  -19    2    1  5.58E+06  3.04E+05  1.90E+03  2.94E+03     0.1    -0.1 -2.78E-04
      2     44    3   -4    1    1  1.81E+07  8.79E+05  6.86E+03  2.63E+03     0.3     0.0 -3.00E-04
      2     45    8    3    5    1  2.80E+07  1.50E+06  2.72E+03  1.03E+04    -0.0    -0.2  5.03E-04
      2     46    1   -4    0    1  2.14E+07  1.04E+06  8.99E+03  2.37E+03    -0.1    -0.1 -4.81E-04
      2     47  -14    2   -5    1  6.98E+06  3.46E+05  2.09E+03  3.34E+03    -0.2     0.1 -7.00E-04
      2     48   -3    8    0    1  4.24E+06  2.25E+05  4.36E+03  9.71E+02     0.1    -0.6 -8.14E-04
      2     49   14    0    9    1  1.69E+06  8.65E+04  1.55E+03  1.09E+03     0.0    -0.1 -7.87E-04
      2     50    0    6    1    1  4.46E+06  2.27E+05  5.83E+03  7.65E+02    -0.4     0.4 -7.94E-04

 ------------------------------------------------------------------------
 DEBUG:: RESULTS FROM POSTREFINE
 IMG,IRFL,I2HKL(:),FFOBS,SDOBS,CC,FF,SD,DelI

      2      1  -36   -4  -10    1  4.13E+04  2.18E+03  8.26E+02  5.00E+01  2.87E+01      -0.0
      2      2   -9   18    0    1  4.03E+06  2.05E+05  1.93E+03  2.09E+03  4.40E+01      -0.0
      2      3    5   11    5    1  1.40E+07  7.34E+05  2.33E+03  6.03E+03  4.83E+01      -0.0
      2      4    2  -32    1    1  8.11E+05  3.84E+04  1.28E+03  6.34E+02  3.58E+01      -0.0
      2      5   16  -27   10    1  2.07E+06  1.06E+05  1.11E+03  1.87E+03  3.33E+01      -0.0
      2      6   -7  -43   -1    1  3.98E+05  2.01E+04  9.80E+02  4.07E+02  3.13E+01      -0.0
      2      7  -31   25   -4    1  6.40E+05  1.42E+01  1.05E+03  6.12E+02  3.23E+01       0.0
      2      8   -6   -4   -3    1  2.23E+07  1.13E+06  3.90E+03  5.72E+03  6.24E+01      -0.0
      2      9   -4   10    0    1  1.05E+04  5.57E+02  3.51E+03  3.00E+00  5.93E+01      -0.0
      2     10  -16    6   -5    1  2.37E+07  1.16E+06  1.87E+03  1.26E+04  4.33E+01      -0.0
      2     11   21  -15   15    1  2.39E+06  4.91E+01  9.41E+02  2.54E+03  4.17E+01      -0.0
      2     12  -10   37    8    1  1.75E+06  9.19E+04  1.02E+03  1.72E+03  3.19E+01      -0.0
      2     13   19   -2   14    1  6.16E+05  2.99E+04  1.02E+03  6.02E+02  3.20E+01      -0.0
      2     14   17   -5   11    1  4.68E+05  2.31E+04  1.27E+03  3.70E+02  3.56E+01      -0.0
      2     15  -14   37    6    1  5.90E+05  3.14E+04  1.05E+03  5.61E+02  3.24E+01       0.0
      2     16   -4    5   -1    1  1.57E+07  7.81E+05  5.57E+03  2.82E+03  7.46E+01      -0.0
      2     17   21  -17   15    1  2.02E+06  1.03E+05  9.36E+02  2.16E+03  3.06E+01      -0.0
      2     18   21  -16   15    1  9.33E+04  4.60E+03  9.38E+02  9.95E+01  3.06E+01      -0.0
      2     19  -17   17   -3    1  4.57E+05  2.33E+04  1.58E+03  2.90E+02  3.97E+01       0.0
      2     20  -22   -9   -8    1  2.84E+06  1.40E+05  1.22E+03  2.33E+03  3.50E+01       0.0
      2     21  -10    0   -4    1  3.12E+06  1.50E+05  2.85E+03  1.09E+03  5.34E+01       0.0
      2     22   -3   19    3    1  1.29E+06  7.38E+04  1.90E+03  6.81E+02  4.36E+01       0.0
      2     23  -15   10   -4    1  2.41E+06  1.28E+05  1.91E+03  1.26E+03  4.37E+01      -0.0
      2     24    8  -29    4    1  3.62E+05  1.79E+04  1.32E+03  2.74E+02  3.63E+01      -0.0
      2     25    4   21    8    1  3.56E+06  1.82E+05  1.38E+03  2.58E+03  3.71E+01      -0.0
      2     26   19  -25   13    1  1.00E+06  5.44E+04  9.92E+02  1.01E+03  3.15E+01      -0.0
      2     27   -1   34   12    1  5.11E+05  2.54E+04  9.29E+02  5.49E+02  3.05E+01       0.0
      2     28    6  -13    2    1  1.02E+06  5.24E+04  2.55E+03  3.97E+02  5.05E+01      -0.0
      2     29  -15  -36   -5    1  1.68E+05  3.58E+00  9.52E+02  1.76E+02  3.09E+01      -0.1
      2     30    1  -28    0    1  1.39E+06  6.39E+04  1.42E+03  9.76E+02  3.77E+01      -0.0
      2     31  -33  -11  -10    1  5.85E+05  1.27E+01  8.32E+02  7.03E+02  3.94E+01       0.2
      2     32   19    6   17    1  6.31E+05  1.40E+01  8.31E+02  7.59E+02  2.88E+01       0.0
      2     33   -9   24    2    1  1.30E+06  6.58E+04  1.53E+03  8.54E+02  3.91E+01      -0.0
      2     34    3  -28    1    1  1.19E+06  5.92E+04  1.42E+03  8.37E+02  3.77E+01      -0.0
      2     35  -25    7   -7    1  3.54E+06  1.76E+05  1.25E+03  2.83E+03  3.54E+01      -0.0
      2     36   -1   26    7    1  5.39E+06  2.89E+05  1.29E+03  4.17E+03  3.60E+01      -0.0
      2     37  -33   19   -6    1  1.74E+06  9.08E+04  1.01E+03  1.72E+03  3.17E+01      -0.0
      2     38   19   -7   13    1  4.05E+06  2.24E+05  1.08E+03  3.75E+03  3.28E+01      -0.0
      2     39   13   10   11    1  4.40E+06  2.12E+05  1.26E+03  3.50E+03  3.55E+01       0.0
      2     40   -4  -30   -2    1  4.78E+06  2.36E+05  1.29E+03  3.72E+03  3.59E+01      -0.0
      2     41   -1  -35    0    1  7.45E+06  3.92E+05  1.17E+03  6.35E+03  3.43E+01      -0.0
      2     42  -26   25   -3    1  3.49E+06  1.80E+05  1.14E+03  3.06E+03  3.37E+01       0.0
      2     43    6  -19    2    1  5.58E+06  3.04E+05  1.90E+03  2.94E+03  4.36E+01      -0.0
      2     44    3   -4    1    1  1.81E+07  8.79E+05  6.86E+03  2.63E+03  8.28E+01      -0.0
      2     45    8    3    5    1  2.80E+07  1.50E+06  2.72E+03  1.03E+04  5.22E+01       0.0
      2     46    1   -4    0    1  2.14E+07  1.04E+06  8.99E+03  2.37E+03  9.48E+01      -0.0
      2     47  -14    2   -5    1  6.98E+06  3.46E+05  2.09E+03  3.34E+03  4.58E+01      -0.0
      2     48   -3    8    0    1  4.24E+06  2.25E+05  4.36E+03  9.71E+02  6.61E+01      -0.0
      2     49   14    0    9    1  1.69E+06  8.65E+04  1.55E+03  1.09E+03  3.93E+01      -0.0
      2     50    0    6    1    1  4.46E+06  2.27E+05  5.83E+03  7.65E+02  7.64E+01      -0.0

 ------------------------------------------------------------------------
 POST-REFINEMENT RESULTS FOR EACH IMAGE

   IMAGE   NRFL  NACC RMSXY  RMSI    CHI  MAXGRAD      MOSAICITY       B-FACTOR   SKALA
       1-    50     0   0.0   0.0   0.00   0.0000 1.000E-03  0.00E+00  0.00E+00 -3.81E-01
       2     50    50   0.3   0.0   0.03   0.1290 1.000E-03  0.00E+00 -8.75E-04  1.19E+00
       3     50    50   0.3   0.0   0.00   0.7262 1.000E-03  3.70E-10  2.18E-04  1.02E+00
       4-    50     0   0.0   0.0   0.00   0.0000 1.000E-03  0.00E+00  0.00E+00 -1.00E+00
       5-    50     0   0.0   0.0   0.00   0.0000 1.000E-03  0.00E+00  0.00E+00 -2.05E+01
       6     50    50   0.3   0.0   0.01   0.2184 1.000E-03  1.65E-08 -1.99E-05  8.97E-01
       7     40    40   0.3   0.0   0.03   0.5946 1.000E-03  3.49E-09  1.80E-04  8.58E-01
       8-    40     0   0.0   0.0   0.00   0.0000 1.000E-03  0.00E+00  0.00E+00 -1.00E+00
       9-    40     0   0.0   0.0   0.00   0.0000 1.000E-03  0.00E+00  0.00E+00  1.00E+00
      10-    40     0   0.0   0.0   0.00   0.0000 1.000E-03  0.00E+00  0.00E+00 -9.71E-01
      11-    40     0   0.0   0.0   0.00   0.0000 1.000E-03  0.00E+00  0.00E+00 -1.00E+00

 ------------------------------------------------------------------------
 REFINED DIFFRACTION_PARAMETERS
 IMAGE      incident beam wave vector            unit cell basis vectors a, b, c
     1- -7.0000E-05 9.0000E-05 1.0000E+00   -1.37E+01 -6.03E+01 -4.93E+01  -7.18E+01  2.91E+01 -1.57E+01   1.45E+01  2.02E+01 -2.87E+01 
     2  -1.6390E-04-7.0867E-05 1.0000E+00   -4.90E+01 -3.00E+01  5.44E+01  -2.68E+01  7.27E+01  1.59E+01  -2.69E+01 -4.10E+00 -2.65E+01 
     3  -9.6857E-05-5.3831E-05 1.0000E+00    4.82E+01  3.92E+01  4.89E+01   3.35E+01  3.61E+01 -6.19E+01  -2.55E+01  2.81E+01  2.61E+00 
     4-  0.0000E+00-1.9000E-04 1.0000E+00    6.63E+01  4.17E+01 -1.10E+01   2.12E+00 -2.33E+01 -7.56E+01  -2.07E+01  3.03E+01 -9.93E+00 
     5-  8.0000E-05-2.0000E-04 1.0000E+00   -5.57E+01  4.14E+01  3.81E+01   3.17E+01  6.73E+01 -2.68E+01  -2.23E+01 -1.75E+00 -3.07E+01 
     6  -4.8973E-04-1.6688E-04 1.0000E+00    3.00E+01 -1.45E+00  7.32E+01  -4.60E+01  6.11E+01  2.01E+01  -2.73E+01 -2.41E+01  1.07E+01 
     7   4.4787E-04-1.8059E-04 1.0000E+00   -6.25E+01 -2.19E+01 -4.32E+01  -1.20E+01  7.54E+01 -2.09E+01   2.25E+01 -4.78E+00 -3.02E+01 
     8-  6.0000E-05-5.0000E-05 1.0000E+00   -9.66E+00  2.60E+00  7.85E+01   3.64E+01  7.02E+01  2.15E+00  -3.34E+01  1.75E+01 -4.69E+00 
     9-  1.7550E-02-1.0000E-05 9.9985E-01    2.77E+01  3.29E+01 -6.64E+01   5.98E+01  3.18E+01  4.08E+01   2.10E+01 -3.10E+01 -6.61E+00 
    10-  2.0000E-04-2.0000E-04 1.0000E+00    7.27E+01  3.02E+01 -7.74E+00  -2.93E+01  5.94E+01 -4.32E+01  -5.13E+00  2.04E+01  3.16E+01 
    11-  2.2000E-04 6.0000E-05 1.0000E+00   -2.00E+01  4.26E+00 -7.64E+01  -2.38E+01  7.47E+01  1.04E+01   3.50E+01  1.23E+01 -8.46E+00 

 ------------------------------------------------------------------------
 CORRECTION PARAMETERS FOR THE STANDARD ERROR OF REFLECTION INTENSITIES

 The variance v0(I) of the intensity I obtained from counting statistics
 is replaced by v(I)=a*(v0(I)+b*I^2). The model parameters a, b are chosen
 to minimize the discrepancies between v(I) and the variance estimated
 from sample statistics of symmetry related reflections.

     a        b
  1.000E+00  3.500E-04


 ------------------------------------------------------------------------
 SUMMARY OF DATA REDUCTION

 RESLIM   = high resolution limit of each shell (Angstrom)
 OBSERVED = number of observed snapshot reflections
 UNIQUE   = number of observed, different centric + acentric reflections
            Friedel pairs are counted only once.
 POSSIBLE = number of possible UNIQUE reflections
 COMPLETE = completeness of data, 100*UNIQUE/POSSIBLE
 I/SIGMA  = mean of intensity/Sigma of UNIQUE reflections
            after merging symmetry-related observations and
            correction of the initial standard deviation.
 CHI-test = consistency index between independent measurements
            of intensities of the same reflection with their
            errors modified by the a,b correction above. For
            perfect agreement, CHI-test=1 in each resolution
            shell. Values <1 indicate that the intensity errors
            are overestimated; underestimated errors for >1.
            The column NFREE gives the number of pairs.
 Rmrgd-F  = quality of amplitudes (F) of this data set
 CC(1/2)  = percentage of correlation between intensities from
            random half-datasets. Correlation significant at
            the 0.1% level is marked by an asterisk.
 NFREE    = number of degrees of freedom in calculating CC(1/2)
 Pano,    = The signs of two Bijvoet intensity differences of  
 N-         statistically independent observations of the same 
 N+         unique reflection are compared. For reflections in 
            each resolution shell N+ denotes the number of     
            times both Bijvoet differences have the same sign. 
            N- is the number of times opposite signs are       
            encountered. For testing the hypothesis that no    
            anomalous effects are present, the standard score  
            Pano = [(N+) - (N-)]/sqrt[(N+) + (N-)] is computed.
            In case of  Pano>2  the hypothesis is rejected at 
            a 5% significance level of significance and marked 
            by an asterisk.

  RESLIM  OBSERVED  UNIQUE  POSSIBLE COMPLETE  I/SIGMA  CHI-test Rmrgd-F  CC(1/2)   NFREE    Pano     N-    N+
    9.432        8       8      174      4.6     20.2      0.000   -99.9     0.0        0    0.00      0     0
    6.825       11      11      271      4.1     19.3      0.000   -99.9     0.0        0    0.00      0     0
    5.617        5       5      335      1.5     19.3      0.000   -99.9     0.0        0    0.00      0     0
    4.884        4       4      393      1.0     19.6      0.000   -99.9     0.0        0    0.00      0     0
    4.379        9       9      434      2.1     19.9      0.000   -99.9     0.0        0    0.00      0     0
    4.004        8       8      488      1.6     19.4      0.000   -99.9     0.0        0    0.00      0     0
    3.711        8       8      523      1.5     19.1      0.000   -99.9     0.0        0    0.00      0     0
    3.474        5       4      551      0.7     21.9      0.000     0.0     0.0        1    0.00      0     0
    3.278        6       6      600      1.0     19.4      0.000   -99.9     0.0        0    0.00      0     0
    3.111        8       8      621      1.3     19.3      0.000   -99.9     0.0        0    0.00      0     0
    2.968        4       4      658      0.6     19.0      0.000   -99.9     0.0        0    0.00      0     0
    2.843        2       2      689      0.3     20.0      0.000   -99.9     0.0        0    0.00      0     0
    2.732        8       8      700      1.1     20.1      0.000   -99.9     0.0        0    0.00      0     0
    2.633       10      10      759      1.3     19.3      0.000   -99.9     0.0        0    0.00      0     0
    2.545        4       4      748      0.5     20.0      0.000   -99.9     0.0        0    0.00      0     0
    2.464        4       4      795      0.5     19.9      0.000   -99.9     0.0        0    0.00      0     0
    2.391        8       8      807      1.0     19.6      0.000   -99.9     0.0        0    0.00      0     0
    2.324        6       6      833      0.7     19.1      0.000   -99.9     0.0        0    0.00      0     0
    2.262        1       1      857      0.1     20.6      0.000   -99.9     0.0        0    0.00      0     0
    2.205        5       5      885      0.6     19.8      0.000   -99.9     0.0        0    0.00      0     0
    2.153        5       5      905      0.6     19.5      0.000   -99.9     0.0        0    0.00      0     0
    2.103        8       8      920      0.9     19.3      0.000   -99.9     0.0        0    0.00      0     0
    2.057        2       2      967      0.2     20.3      0.000   -99.9     0.0        0    0.00      0     0
    2.014        3       3      954      0.3     19.1      0.000   -99.9     0.0        0    0.00      0     0
    1.974        4       4      990      0.4     19.2      0.000   -99.9     0.0        0    0.00      0     0
    1.935       13      11      992      1.1     20.2      0.000     0.0     0.0        1    0.00      0     0
    1.899       10      10     1005      1.0     19.6      0.000   -99.9     0.0        0    0.00      0     0
    1.865       11      11     1059      1.0     19.4      0.000   -99.9     0.0        0    0.00      0     0
    1.833        4       4     1042      0.4     18.9      0.000   -99.9     0.0        0    0.00      0     0
    1.802        6       6     1082      0.6     19.2      0.000   -99.9     0.0        0    0.00      0     0

   REFLECTIONS OF TYPE H,0,0  0,K,0  0,0,L    * = absence expected
   ---------------------------------------------------------------

 SIGNAL    = INTENSITY/SIGMA estimated from all snapshot contributions
 INTENSITY = observed from the snapshots
 FRACTION  = INTENSITY relative to mean intensity in resolution shell

      H    K    L    SIGNAL  INTENSITY  FRACTION


 ------------------------------------------------------------------------
 Putting Data to approx. absolute scale (WILSON plot)

 Data is divided into resolution shells and a WILSON line 
 A - B*SS/2 is fitted to log<I>.
 Result: A=   8.196 B=   7.791 CORRELATION=  0.69
 Reflection intensities are multiplied by VOLUME*exp(-A)
 The unit cell volume is in Angstrom^3

    #     = number of reflections in resolution shell
   RES    = high resolution limit (Angstrom) of shell
   SS     = mean of [2*sin(THETA)/LAMBDA]^2 in shell
   <I>    = mean reflection intensity in shell
   BO     = (A - log<I>)/(SS/2)

      #      RES      SS        <I>       log(<I>)       BO
       8     9.432   0.006  2.8742E+03       7.964      75.9
      11     6.825   0.016  2.4662E+03       7.810      47.2
       5     5.617   0.027  5.1024E+03       8.537     -25.7
       4     4.884   0.037  3.5339E+03       8.170       1.4
       9     4.379   0.047  3.4948E+03       8.159       1.6
       8     4.004   0.057  2.5209E+03       7.832      12.7
       8     3.711   0.067  4.1149E+03       8.322      -3.7
       4     3.474   0.078  2.1781E+03       7.686      13.1
       6     3.278   0.088  3.2071E+03       8.073       2.8
       8     3.111   0.098  3.1587E+03       8.058       2.8
       4     2.968   0.108  1.2804E+03       7.155      19.2
       2     2.843   0.119  3.3129E+03       8.106       1.5
       8     2.732   0.129  1.8074E+03       7.500      10.8
      10     2.633   0.139  2.4798E+03       7.816       5.5
       4     2.545   0.149  2.0689E+03       7.635       7.5
       4     2.464   0.160  1.5180E+03       7.325      10.9
       8     2.391   0.170  2.0137E+03       7.608       6.9
       6     2.324   0.180  2.4890E+03       7.820       4.2
       1     2.262   0.190  6.0168E+02       6.400      18.9
       5     2.205   0.200  3.0622E+03       8.027       1.7
       5     2.153   0.211  2.1037E+03       7.651       5.2
       8     2.103   0.221  9.4255E+02       6.849      12.2
       2     2.057   0.231  1.4113E+03       7.252       8.2
       3     2.014   0.241  8.7043E+02       6.769      11.8
       4     1.974   0.252  1.4238E+03       7.261       7.4
      11     1.935   0.262  1.3741E+03       7.226       7.4
      10     1.899   0.272  8.3524E+02       6.728      10.8
      11     1.865   0.282  1.6074E+03       7.382       5.8
       4     1.833   0.293  1.5486E+03       7.345       5.8
       6     1.802   0.303  1.5827E+03       7.367       5.5
 Reflection intensities on output file are multiplied by 0.655595E+02

 ------------------------------------------------------------------------
     190 REFLECTION RECORDS SAVED ON FILE  merged.hkl
 For each unique reflection and its Friedel mate (if available) mean
 intensities and sigmas from two equally-sized groups of randomly
 selected snapshots are provided (at most 4 lines/unique reflection).
       0 ALIEN REFLECTIONS WITH A Z-SCORE ABOVE LIMIT  (REJECT_ALIEN=  20.0)
 are marked invalid in the output file by a negative sign
 attached to the standard error of intensity.


     190 REFLECTION RECORDS ON LONG_OUTPUT_FILE=UNMERGED.HKL
       0 REFLECTION REJECTED

 cpu time used                    * sec
 elapsed wall-clock time          * sec
