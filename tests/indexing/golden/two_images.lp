
 ************************************************************************
 SPOT INDEXING FOR IMAGE  img_00001.cbf
 ************************************************************************

 ***** DETERMINATION OF DIFFERENCE VECTOR CLUSTERS FROM    96 SPOTS ******
 histogram step size (1/A): given RGRID= -1.0000E+00 used   1.2937E-03
 CLUSTER_RADIUS=  3.00 (pixel) ==   3.4400E-03 (1/A) ==  2.6591E+00 (histogram steps)
 SEPMIN=  7.00 (pixel) ==   8.0267E-03 (1/A) ==  6.2046E+00 (histogram steps)
 NUMBER OF DIFFERENCE VECTOR CLUSTERS DETERMINED                30
 Fraction explained difference vectors  0.44262 (<0 :: error)
 Volume of reciprocal reduced cell    4.359E-06
 REDUCED CELL     50.00    62.00    74.00    90.00    90.00    90.00

      a           -19.10     42.30    -18.59
      b             8.26    -21.56    -57.54
      c           -67.67    -29.91      1.50

   #  REC. DIFFERENCE VECTOR CLUSTER   FREQUENCY      CLUSTER INDICES
    1  -0.187834  0.159345  0.070415        3.     9.02    -9.04     8.05
    2  -0.377819 -0.113259  0.076000        2.     1.01    -5.05    29.07
    3  -0.014484 -0.128795  0.098452        2.    -7.00    -3.01     4.98
    4   0.211187 -0.238313  0.102590        2.   -16.02     0.98    -7.01
    5   0.524390  0.291655  0.070337        2.     1.01    -6.01   -44.10
    6  -0.163037 -0.031611  0.040819        2.     1.02    -3.01    12.04
    7  -0.478332  0.213675  0.060612        2.    17.05   -12.04    26.07
    8   0.210266 -0.137660  0.064383        2.   -11.04     1.00   -10.02
    9   0.222640  0.204886  0.129779        2.     2.00   -10.05   -21.00
   10  -0.385439 -0.226049  0.152092        2.    -5.03    -7.06    33.07
   11   0.297541  0.203937  0.158361        2.    -0.00   -11.05   -26.00
   12  -0.512429 -0.342582  0.124843        2.    -7.02    -4.03    45.11
   13  -0.310599  0.071010  0.103529        2.     7.01   -10.05    19.05
   14   0.093026 -0.338647  0.105557        2.   -18.06     2.00     3.99
   15   0.294370  0.108556  0.106107        2.    -3.00    -6.02   -23.01
   16  -0.110617 -0.083432  0.033111        2.    -2.03    -1.02    10.03
   17  -0.159283  0.428444  0.008032        2.    21.02   -11.02    -2.02
   18   0.645246  0.082369  0.009543        2.    -9.02     3.00   -46.11
   19   0.059887  0.033427  0.013851        2.     0.01    -1.02    -5.03
   20   0.220738 -0.063907  0.003603        2.    -6.99     2.99   -13.02
   21   0.296038 -0.031625  0.002017        2.    -7.03     3.01   -19.08
   22  -0.144508  0.125769  0.001690        2.     8.05    -4.00     6.02
   23  -0.160757 -0.071639  0.003485        2.    -0.02     0.02    13.03
   24   0.279448 -0.430630  0.027044        2.   -24.06    10.04    -5.99
   25   0.033399  0.027334  0.028986        2.    -0.02    -1.98    -3.03
   26   0.326411 -0.099869  0.031428        2.   -11.04     3.04   -19.06
   27  -0.036939  0.016729  0.023236        2.     0.98    -2.00     2.03
   28   0.017385  0.062228  0.014474        2.     2.03    -2.03    -3.02
   29  -0.196602  0.345001  0.016757        2.    18.04   -10.03     3.01
   30  -0.209381 -0.464349  0.022218        2.   -16.06     7.00    28.09

 ***** RESULTS FROM LOCAL INDEXING OF     96 OBSERVED SPOTS *****
 MAXIMUM MAGNITUDE OF INDEX DIFFERENCES ALLOWED    4
 MAXIMUM ALLOWED DEVIATION FROM INTEGRAL INDICES     0.050
 MIMINUM QUALITY OF INDICES FOR EACH SPOT IN A SUBTREE    0.70
 NUMBER OF SUBTREES     27

 SUBTREE    POPULATION
     1           35
     2           22
     3            4
     4            4
     5            3

 ***** DETERMINATION OF THE INDEX ORIGIN OF REFLECTIONS *****
 The index origin is derived from      35 observed reflections.
 The chosen indexing alternative is marked by * and minimizes
 RMSZ     r.m.s. angular deviation (degrees) of observed spots
           from Ewald sphere
 TAU      deviation (degrees) of alternative from Ewald sphere
 X,Y,Z    alternative incident beam wave vector

    INDEX_      RMSZ    TAU       X        Y        Z
    ORIGIN
 *  0  0  0     0.43    0.00   0.0000   0.0000   1.0000
    0  0 -1     2.22    0.73   0.0124   0.0055   0.9999
    0  0 -2     4.49    0.35   0.0247   0.0109   0.9996
   -2  1 -1     8.43    0.82   0.0298  -0.0340   0.9990
   -2  1 -2     9.09    0.74   0.0421  -0.0285   0.9987

 ***** INDEXING OF     96 STRONG SPOTS *****
 NUMBER OF INDEXED SPOTS                  87
 NUMBER OF OVERLAPPING SPOTS               0
 NUMBER OF SPOTS TOO FAR FROM LATTICE      9

 ***** REFINED DIFFRACTION PARAMETERS *****

 NUMBER OF INDEXED  SPOTS      87
 NUMBER OF OBSERVED SPOTS      96
 REFINED PARAMETERS:   BEAM ORIENTATION CELL POSITION
 E.S.D. OF SPOT POSITION (PIXELS)                              0.51
 E.S.D. OF ANGULAR DISTANCE FROM EWALD SPHERE (degrees)       0.017
 SPACE GROUP NUMBER     19
 UNIT CELL PARAMETERS     49.911    61.705    73.842  90.000  90.000  90.000
 REC. CELL PARAMETERS   0.020036  0.016206  0.013542  90.000  90.000  90.000
 COORDINATES OF UNIT CELL A-AXIS   -19.065    42.206   -18.609
 COORDINATES OF UNIT CELL B-AXIS     8.225   -21.522   -57.242
 COORDINATES OF UNIT CELL C-AXIS   -67.529   -29.836     1.515
 LAB COORDINATES OF ROTATION AXIS  0.000000  0.000000  0.000000
 DIRECT BEAM COORDINATES (REC. ANGSTROEM)  -0.000092 -0.001429  0.999999
 DETECTOR COORDINATES (PIXELS) OF DIRECT BEAM     736.92    838.75
 DETECTOR ORIGIN (PIXELS) AT                      737.00    840.00
 CRYSTAL TO DETECTOR DISTANCE (mm)       150.00
 LAB COORDINATES OF DETECTOR X-AXIS  1.000000  0.000000  0.000000
 LAB COORDINATES OF DETECTOR Y-AXIS  0.000000  1.000000  0.000000

 REFINEMENT RESULTS FOR EACH SEGMENT:
 SEGID       enumerates the detector segments
 NACC        Number of indexed reflections recorded by segment
 DelX, DelY  e.s.d. of spot coordinates along X,Y  (pixels)
 DelZ        e.s.d. of distance of spots from Ewald sphere (rec. Angstrom)

  SEGID   NACC    DelX    DelY      DelZ
      1     87    0.33    0.40  0.016808

 ***** DETERMINATION OF LATTICE CHARACTER AND BRAVAIS LATTICE *****

 A lattice character is consistent with the observed diffraction pattern
 for low values for the QUALITY OF FIT and if their implicated
 UNIT CELL CONSTANTS do not violate the ideal values by more than
 MAX_CELL_AXIS_ERROR=      0.03 (relative error)
 MAX_CELL_ANGLE_ERROR=      2.0 (Degrees)

  LATTICE-  BRAVAIS-   QUALITY  UNIT CELL CONSTANTS (ANGSTROEM & DEGREES)
 CHARACTER  LATTICE     OF FIT      a      b      c   alpha  beta gamma

    31        aP          0.0      50.0   62.0   74.0  90.0  90.0  90.0
    44        aP          0.0      50.0   62.0   74.0  90.0  90.0  90.0
    34        mP          0.0      50.0   74.0   62.0  90.0  90.0  90.0
    33        mP          0.0      50.0   62.0   74.0  90.0  90.0  90.0
    35        mP          0.0      62.0   50.0   74.0  90.0  90.0  90.0
    32        oP          0.0      50.0   62.0   74.0  90.0  90.0  90.0

 NUMBER OF OBSERVED SPOTS                       110
 NUMBER OF SPOTS IN TRUSTED DETECTOR REGIONS     96
 NUMBER OF INDEXED SPOTS                         98

 ACCEPTING IMAGE  img_00001.cbf

 ************************************************************************
 SPOT INDEXING FOR IMAGE  img_00002.cbf
 ************************************************************************

 ***** DETERMINATION OF DIFFERENCE VECTOR CLUSTERS FROM    30 SPOTS ******
 histogram step size (1/A): given RGRID= -1.0000E+00 used   8.0778E-04
 CLUSTER_RADIUS=  3.00 (pixel) ==   3.4400E-03 (1/A) ==  4.2586E+00 (histogram steps)
 SEPMIN=  7.00 (pixel) ==   8.0267E-03 (1/A) ==  9.9368E+00 (histogram steps)
 NUMBER OF DIFFERENCE VECTOR CLUSTERS DETERMINED                30
 Fraction explained difference vectors  0.27778 (<0 :: error)
 Volume of reciprocal reduced cell    4.359E-06
 REDUCED CELL     50.00    62.00    74.00    90.00    90.00    90.00

      a            40.09    -29.74     -2.93
      b           -31.56    -45.32     28.18
      c           -23.17    -24.76    -65.77

   #  REC. DIFFERENCE VECTOR CLUSTER   FREQUENCY      CLUSTER INDICES
    1   0.017533  0.022001  0.016569        4.    -0.00    -1.08    -2.04
    2   0.033164  0.041393  0.033614        3.    -0.00    -1.98    -4.00
    3   0.037954  0.047996  0.032117        2.    -0.00    -2.47    -4.18
    4   0.130317  0.173841  0.018340        1.     0.00   -11.47    -8.53
    5  -0.128350 -0.174913  0.019507        1.    -0.00    12.53     6.02
    6   0.207238  0.277228  0.021276        1.     0.00   -18.50   -13.07
    7   0.156455  0.209273  0.016276        1.     0.00   -13.96    -9.88
    8  -0.230868 -0.312895  0.017542        1.     0.00    21.96    11.94
    9  -0.154690 -0.210236  0.017687        1.    -0.00    14.91     7.63
   10  -0.204934 -0.278490  0.023121        1.     0.00    19.74    10.12
   11   0.155290  0.206617  0.027309        1.     0.00   -13.49   -10.51
   12  -0.152383 -0.208206  0.028672        1.    -0.00    15.05     6.80
   13  -0.126068 -0.172725  0.028550        1.    -0.00    12.61     5.32
   14   0.181428  0.242049  0.025245        1.     0.00   -15.98   -11.86
   15  -0.178723 -0.243529  0.026852        1.    -0.00    17.43     8.41
   16   0.128974  0.171136  0.027431        1.     0.00   -11.05    -9.03
   17   0.232580  0.311956  0.015470        1.    -0.00   -21.04   -14.13
   18   0.156749  0.210781  0.004975        1.     0.00   -14.36    -9.18
   19  -0.156157 -0.211103  0.006409        1.     0.00    14.68     8.42
   20   0.207608  0.279179  0.006502        1.     0.00   -19.02   -12.15
   21  -0.232352 -0.313273  0.001044        1.    -0.00    21.56    13.07
   22  -0.182091 -0.245508  0.000831        1.     0.00    16.90    10.24
   23  -0.130815 -0.176375  0.000604        1.    -0.00    12.14     7.36
   24  -0.206835 -0.279602  0.008377        1.    -0.00    19.43    11.17
   25  -0.103606 -0.140819  0.011961        1.     0.00     9.99     5.10
   26   0.182266  0.244452  0.012308        1.     0.00   -16.48   -11.09
   27  -0.180901 -0.245197  0.013956        1.    -0.00    17.21     9.35
   28   0.130938  0.175602  0.008944        1.     0.00   -11.84    -7.97
   29  -0.129946 -0.176142  0.010141        1.    -0.00    12.37     6.71
   30   0.104800  0.140170  0.011007        1.    -0.00    -9.35    -6.62

 ***** RESULTS FROM LOCAL INDEXING OF     30 OBSERVED SPOTS *****
 MAXIMUM MAGNITUDE OF INDEX DIFFERENCES ALLOWED    4
 MAXIMUM ALLOWED DEVIATION FROM INTEGRAL INDICES     0.050
 MIMINUM QUALITY OF INDICES FOR EACH SPOT IN A SUBTREE    0.70
 NUMBER OF SUBTREES     26

 SUBTREE    POPULATION
     1            3
     2            3
     3            2
     4            1
     5            1

 ***** DETERMINATION OF THE INDEX ORIGIN OF REFLECTIONS *****
 The index origin is derived from       3 observed reflections.
 The chosen indexing alternative is marked by * and minimizes
 RMSZ     r.m.s. angular deviation (degrees) of observed spots
           from Ewald sphere
 TAU      deviation (degrees) of alternative from Ewald sphere
 X,Y,Z    alternative incident beam wave vector

    INDEX_      RMSZ    TAU       X        Y        Z
    ORIGIN
 *  0  0  0     1.46    0.00   0.0000   0.0000   1.0000
   -1 -2 -1     8.62    0.95   0.0046   0.0400   0.9992
   -2 -2 -1    11.06    1.19  -0.0114   0.0519   0.9986
   -2  1  1    11.39    1.67  -0.0446   0.0075   0.9990
    2  2  1    15.41    1.86   0.0114  -0.0519   0.9986

 NUMBER OF OBSERVED SPOTS                        30
 NUMBER OF SPOTS IN TRUSTED DETECTOR REGIONS     30
 NUMBER OF INDEXED SPOTS                         -1

 EXCLUDING IMAGE  img_00002.cbf
   The case of no indexed spots could be caused by large errors
   in ZIRP.INP like the value for INCIDENT_BEAM_DIRECTION=, etc.
   Increasing the value of  MAXIMUM_ERROR_OF_SPOT_POSITION=20.0
   and repeating ZODUVA could lead to better parameter estimates.
