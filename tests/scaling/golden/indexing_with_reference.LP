 ------------------------------------------------------------------------
 NUMBER OF UNIQUE REFERENCE REFLECTIONS     2104
  (-1: external REFERENCE file unavailable)
 NUMBER OF POSSIBLE UNIQUE  REFLECTIONS     2104
 SELECT IMAGES COMPATIBLE WITH REFERENCE   TRUE 


 NUMBER of external REFERENCE REFLECTIONS used for DECISION MAKING     2104
 NUMBER OF IMAGES                            16
 NUMBER OF UNIQUELY INDEXED IMAGES           16
 IMAGES WITH MULTIPLE INDEXING CHOICES        0
 NUMBER OF EXCLUDED IMAGES                    0
 NUMBER OF POSSIBLE UNIT CELL SETTINGS        1
 NOTE: given cell constants and space group number
       must be compatible with the reference data
 NOTE: non-fitting images will be omitted from further processing


 SELECTION OF THE CORRECT BASIS BY COMPARISON WITH THE
 REFERENCE_DATA_SET=ref.hkl
 CHOICE   selected_alternative_basis/number_of_alternatives
 RHO      correlation with reference for selected alternative;
           statistically significant assignments are marked by *
 NPAIR    unique reflections in common with reference
 SCALE    between image and the reference data
 a,b,c    lab coordinates of the chosen unit cell basis

  IMAGE   CHOICE   RHO   NPAIR   SCALE              a                  b                  c
      1    1/ 1   1.00*       95  1.00E+00    54.  -27.  -24.   -57.  -19.  -25.     5.   72.  -16.
      2    1/ 1   1.00*       93  1.00E+00    35.    3.   34.    62.   36.  -16.   -34.   70.    7.
      3    1/ 1   1.00*       96  1.00E+00    20.   69.   16.    22.   28.  -34.   -73.   27.   -6.
      4    1/ 1   1.00*      104  1.00E+00    62.   -4.   24.   -24.   66.   17.   -43.  -43.   24.
      5    1/ 1   1.00*      103  1.00E+00   -58.   38.   18.    36.   69.   -7.   -39.    7.  -33.
      6    1/ 1   1.00*      104  1.00E+00    68.  -36.   -9.   -40.  -49.  -23.    10.   51.  -29.
      7    1/ 1   1.00*      100  1.00E+00    59.  -51.   -6.   -42.  -35.  -27.    32.   49.  -26.
      8    1/ 1   1.00*       90  1.00E+00    61.  -14.  -23.   -46.   13.  -30.    19.   77.    1.
      9    1/ 1   1.00*       89  1.00E+00    65.  -15.  -21.    45.   17.   30.    -3.  -76.   11.
     10    1/ 1   1.00*      103  1.00E+00    64.   46.    3.   -38.   58.  -18.   -27.   27.   33.
     11    1/ 1   1.00*      100  1.00E+00   -33.   25.  -32.    45.   65.    1.    56.  -38.  -20.
     12    1/ 1   1.00*       97  1.00E+00    77.   19.    0.   -18.   74.  -11.    -5.   22.   36.
     13    1/ 1   1.00*      103  1.00E+00    35.   40.   28.   -49.   61.   -5.   -51.  -31.   25.
     14    1/ 1   1.00*      103  1.00E+00    69.   37.    6.   -34.   44.   27.    20.  -54.   26.
     15    1/ 1   1.00*       95  1.00E+00   -47.  -36.   25.   -37.   68.    7.   -52.  -16.  -28.
     16    1/ 1   1.00*       89  1.00E+00    64.   47.   -1.    -1.    6.   38.    47.  -63.    3.

 ------------------------------------------------------------------------
 DETERMINATION OF AN INTERNALLY CONSISTENT INDEXING SCHEME FOR       16 IMAGES
 BY THE SELECTIVE BREEDING METHOD.
 CYCLE=  1 NUMBER OF INCONSISTENTLY INDEXED IMAGES       0 NUMBER OF COMPARED IMAGES      16

 NUMBER OF CONSISTENTLY INDEXED IMAGES      16

 ------------------------------------------------------------------------
 Scaling factor applied to external reference data set    1.001E+00

 ------------------------------------------------------------------------
 CONSISTENCY OF REFLECTION INTENSITIES RECORDED BY THE SNAPSHOTS
 CHOICE   selected_alternative/number_of_alternative_basis_settings
 RHO      mean correlation of selected alternative with.
           reference ref.hkl
           Statistically significant assignments are marked by * 
 NPAIR    number of compared reflections
 SCALE    scaling factor
 B-FACTOR relative resolution fall-off compared with the reference data
 a,b,c    lab coordinates of the chosen unit cell basis

  IMAGE   CHOICE   RHO   NPAIR   SCALE   B-FACTOR           a                  b                  c
      1    1/ 1   1.00*    113  1.00E+00    0.00    54.  -57.    5.   -27.  -19.   72.   -24.  -25.  -16.
      2    1/ 1   1.00*    110  1.00E+00    0.00    35.   62.  -34.     3.   36.   70.    34.  -16.    7.
      3    1/ 1   1.00*    113  1.00E+00    0.00    20.   22.  -73.    69.   28.   27.    16.  -34.   -6.
      4    1/ 1   1.00*    110  1.00E+00    0.00    62.  -24.  -43.    -4.   66.  -43.    24.   17.   24.
      5    1/ 1   1.00*    117  1.00E+00    0.00   -58.   36.  -39.    38.   69.    7.    18.   -7.  -33.
      6    1/ 1   1.00*    113  1.00E+00    0.00    68.  -40.   10.   -36.  -49.   51.    -9.  -23.  -29.
      7    1/ 1   1.00*    116  1.00E+00    0.00    59.  -42.   32.   -51.  -35.   49.    -6.  -27.  -26.
      8    1/ 1   1.00*    110  1.00E+00    0.00    61.  -46.   19.   -14.   13.   77.   -23.  -30.    1.
      9    1/ 1   1.00*    113  1.00E+00    0.00    65.   45.   -3.   -15.   17.  -76.   -21.   30.   11.
     10    1/ 1   1.00*    115  1.00E+00    0.00    64.  -38.  -27.    46.   58.   27.     3.  -18.   33.
     11    1/ 1   1.00*    115  1.00E+00    0.00   -33.   45.   56.    25.   65.  -38.   -32.    1.  -20.
     12    1/ 1   1.00*    111  1.00E+00    0.00    77.  -18.   -5.    19.   74.   22.     0.  -11.   36.
     13    1/ 1   1.00*    116  1.00E+00    0.00    35.  -49.  -51.    40.   61.  -31.    28.   -5.   25.
     14    1/ 1   1.00*    115  1.00E+00    0.00    69.  -34.   20.    37.   44.  -54.     6.   27.   26.
     15    1/ 1   1.00*    117  1.00E+00    0.00   -47.  -37.  -52.   -36.   68.  -16.    25.    7.  -28.
     16    1/ 1   1.00*    111  1.00E+00    0.00    64.   -1.   47.    47.    6.  -63.    -1.   38.    3.
