 ------------------------------------------------------------------------
 NUMBER OF UNIQUE REFERENCE REFLECTIONS        0
  (-1: external REFERENCE file unavailable)
 NUMBER OF POSSIBLE UNIQUE  REFLECTIONS     2104
 SELECT IMAGES COMPATIBLE WITH REFERENCE   FALSE


 !!! WARNING !!! INSUFFICIENT COMPLETENESS OF REFERENCE DATA.
                 Available data only serve as reference for
                 starting the selective breeding method.

 NUMBER of external REFERENCE REFLECTIONS used for DECISION MAKING        0
 NUMBER OF IMAGES                            16
 NUMBER OF UNIQUELY INDEXED IMAGES            0
 IMAGES WITH MULTIPLE INDEXING CHOICES       16
 NUMBER OF EXCLUDED IMAGES                    0
 NUMBER OF POSSIBLE UNIT CELL SETTINGS        2

 ------------------------------------------------------------------------
 DETERMINATION OF AN INTERNALLY CONSISTENT INDEXING SCHEME FOR       16 IMAGES
 BY THE SELECTIVE BREEDING METHOD.
 CYCLE=  1 NUMBER OF INCONSISTENTLY INDEXED IMAGES      13 NUMBER OF COMPARED IMAGES      16
 CYCLE=  2 NUMBER OF INCONSISTENTLY INDEXED IMAGES      12 NUMBER OF COMPARED IMAGES      16
 CYCLE=  3 NUMBER OF INCONSISTENTLY INDEXED IMAGES       5 NUMBER OF COMPARED IMAGES      16
 CYCLE=  4 NUMBER OF INCONSISTENTLY INDEXED IMAGES       0 NUMBER OF COMPARED IMAGES      16

 CHOICE   selected_alternative/number_of_alternative_basis_settings
 RHO      mean correlation of selected alternative with other images;
           statistically significant assignments are marked by * 
 NPAIR    number of compared reflections from other images
 SCALE    scaling factor for this image
 a,b,c    lab coordinates of the chosen unit cell basis

  IMAGE   CHOICE   RHO     NPAIR   SCALE              a                  b                  c
      1    2/ 2   1.00*      116  1.00E+00   -59.   24.  -22.    27.   74.    2.    45.  -12.  -31.
      2    1/ 2   1.00*      102  1.00E+00   -31.  -45.  -27.   -33.   64.  -16.    65.   11.  -21.
      3    2/ 2   1.00*       24  1.00E+00    72.   32.   -2.   -32.   72.    1.     5.   -1.   38.
      4    2/ 2   1.00*      123  1.00E+00    40.   37.   27.   -50.   61.   -2.   -46.  -34.   26.
      5    1/ 2   1.00*      115  1.00E+00    74.  -26.    5.     5.  -15.  -37.    27.   73.   -6.
      6    2/ 2   1.00*      121  1.00E+00    77.   -9.   -7.   -17.  -15.  -36.     5.   77.   -8.
      7    1/ 2   1.00*      145  1.00E+00    21.  -52.   27.   -61.   23.   21.   -45.  -55.  -16.
      8    1/ 2   1.00*      114  1.00E+00    47.  -52.  -18.   -50.   -2.  -30.    39.   60.  -16.
      9    2/ 2   1.00*       87  1.00E+00    72.   31.    7.     3.   27.  -36.   -34.   68.   11.
     10    1/ 2   1.00*      108  1.00E+00    -2.   56.  -27.    21.   55.   26.    76.  -14.   -8.
     11    2/ 2   0.99*      132  1.00E+00    34.    5.   34.    24.   74.   -8.   -67.   28.   15.
     12    2/ 2   1.00*       79  1.00E+00    41.  -60.  -16.    -8.   33.  -34.    67.   40.    5.
     13    1/ 2   1.00*      145  1.00E+00     1.   64.  -23.    51.   35.   24.    61.  -31.  -19.
     14    2/ 2   1.00*      148  1.00E+00    44.   61.  -12.   -21.   40.   31.    62.  -30.   18.
     15    1/ 2   1.00*       92  1.00E+00    65.  -10.  -21.    27.   71.   11.    37.  -34.   29.
     16    1/ 2   1.00*       47  1.00E+00    79.    4.    1.    -5.   75.   12.    -1.  -25.   36.

 NUMBER OF CONSISTENTLY INDEXED IMAGES      16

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
      1    2/ 2   1.00*    116  1.00E+00    0.00   -59.   27.   45.    24.   74.  -12.   -22.    2.  -31.
      2    1/ 2   1.00*    102  1.00E+00    0.00   -31.  -33.   65.   -45.   64.   11.   -27.  -16.  -21.
      3    2/ 2   1.00*     24  1.00E+00    0.00    72.  -32.    5.    32.   72.   -1.    -2.    1.   38.
      4    2/ 2   1.00*    123  1.00E+00    0.00    40.  -50.  -46.    37.   61.  -34.    27.   -2.   26.
      5    1/ 2   1.00*    115  1.00E+00    0.00    74.    5.   27.   -26.  -15.   73.     5.  -37.   -6.
      6    2/ 2   1.00*    121  1.00E+00    0.00    77.  -17.    5.    -9.  -15.   77.    -7.  -36.   -8.
      7    1/ 2   1.00*    145  1.00E+00    0.00    21.  -61.  -45.   -52.   23.  -55.    27.   21.  -16.
      8    1/ 2   1.00*    114  1.00E+00    0.00    47.  -50.   39.   -52.   -2.   60.   -18.  -30.  -16.
      9    2/ 2   1.00*     87  1.00E+00    0.00    72.    3.  -34.    31.   27.   68.     7.  -36.   11.
     10    1/ 2   1.00*    108  1.00E+00    0.00    -2.   21.   76.    56.   55.  -14.   -27.   26.   -8.
     11    2/ 2   0.99*    132  1.00E+00    0.00    34.   24.  -67.     5.   74.   28.    34.   -8.   15.
     12    2/ 2   1.00*     79  1.00E+00    0.00    41.   -8.   67.   -60.   33.   40.   -16.  -34.    5.
     13    1/ 2   1.00*    145  1.00E+00    0.00     1.   51.   61.    64.   35.  -31.   -23.   24.  -19.
     14    2/ 2   1.00*    148  1.00E+00    0.00    44.  -21.   62.    61.   40.  -30.   -12.   31.   18.
     15    1/ 2   1.00*     92  1.00E+00    0.00    65.   27.   37.   -10.   71.  -34.   -21.   11.   29.
     16    1/ 2   1.00*     47  1.00E+00    0.00    79.   -5.   -1.     4.   75.  -25.     1.   12.   36.
