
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

 ------------------------------------------------------------------------
 NUMBER OF IMAGES INCLUDED IN SCALING                    8
 NUMBER OF OBSERVATIONS CONSIDERED FOR SCALING          14
 NUMBER OF OUTLIER REFLECTIONS OMITTED                   0
 MAXIMUM SCALING FACTOR SHIFT IN LAST CYCLE        3.4E-05
    (expected <1.0E-3)
 NUMBER OF DISJUNCT SUBSETS OF IMAGES                    1
  SUBSET         NUMBER OF CONNECTED IMAGES IN EACH SUBSET
     1                                    8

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
      8     398    0.3  1.7E-01  1.5E-01 SKALA

 ------------------------------------------------------------------------
 POST-REFINEMENT RESULTS FOR EACH IMAGE

   IMAGE   NRFL  NACC RMSXY  RMSI    CHI  MAXGRAD      MOSAICITY       B-FACTOR   SKALA
       1     50    50   0.3   0.1   0.10   0.1466 1.000E-03  0.00E+00  0.00E+00  3.66E+00
       2     50    49   0.3   0.1   0.12   0.0102 1.000E-03  0.00E+00  0.00E+00  3.88E+00
       3     50    50   0.3   0.2   0.16   0.0281 1.000E-03  0.00E+00  0.00E+00  3.75E+00
       4     50    49   0.3   0.2   0.19   0.0035 1.000E-03  0.00E+00  0.00E+00  2.12E+00
       5     50    50   0.3   0.3   0.30   0.0018 1.000E-03  0.00E+00  0.00E+00  2.86E-02
       6     50    50   0.3   0.2   0.18   0.1016 1.000E-03  0.00E+00  0.00E+00  5.19E-01
       7     50    50   0.3   0.1   0.08   0.0049 1.000E-03  0.00E+00  0.00E+00  2.83E-02
       8     50    50   0.3   0.1   0.10   0.0040 1.000E-03  0.00E+00  0.00E+00  2.01E+00

 ------------------------------------------------------------------------
 CORRECTION PARAMETERS FOR THE STANDARD ERROR OF REFLECTION INTENSITIES

 The variance v0(I) of the intensity I obtained from counting statistics
 is replaced by v(I)=a*(v0(I)+b*I^2). The model parameters a, b are chosen
 to minimize the discrepancies between v(I) and the variance estimated
 from sample statistics of symmetry related reflections.

     a        b
  4.755E-07  9.900E-04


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
    8.563        6       6      121      5.0  24342.9      0.000   -99.9     0.0        0    0.00      0     0
    6.495       16      16      161      9.9  23841.2      0.000   -99.9     0.0        0    0.00      0     0
    5.441       18      18      191      9.4  23928.6      0.000   -99.9     0.0        0    0.00      0     0
    4.776       14      14      221      6.3  24178.5      0.000   -99.9     0.0        0    0.00      0     0
    4.307       10      10      243      4.1  24624.9      0.000   -99.9     0.0        0    0.00      0     0
    3.953        9       9      262      3.4  23947.3      0.000   -99.9     0.0        0    0.00      0     0
    3.675       19      19      284      6.7  24293.5      0.000   -99.9     0.0        0    0.00      0     0
    3.448       11      11      292      3.8  24239.0      0.000   -99.9     0.0        0    0.00      0     0
    3.258        7       7      317      2.2  24359.3      0.000   -99.9     0.0        0    0.00      0     0
    3.097       11      10      330      3.0  25165.6      0.016     0.0     0.0        1    0.00      0     0
    2.958       12      12      335      3.6  24270.0      0.000   -99.9     0.0        0    0.00      0     0
    2.835       15      15      365      4.1  24148.2      0.000   -99.9     0.0        0    0.00      0     0
    2.727       19      17      371      4.6  25169.7      0.808     0.0     0.0        2    0.00      0     0
    2.630        9       8      391      2.0  25175.6      2.001     0.0     0.0        1    0.00      0     0
    2.543       19      19      391      4.9  24468.4      0.000   -99.9     0.0        0    0.00      0     0
    2.464       15      15      415      3.6  24627.0      0.000   -99.9     0.0        0    0.00      0     0
    2.392       16      16      410      3.9  24415.0      0.000   -99.9     0.0        0    0.00      0     0
    2.326       16      16      434      3.7  23947.0      0.000   -99.9     0.0        0    0.00      0     0
    2.265       15      15      443      3.4  24277.2      0.000   -99.9     0.0        0    0.00      0     0
    2.209       20      20      465      4.3  24315.2      0.000   -99.9     0.0        0    0.00      0     0
    2.157       10      10      463      2.2  24224.8      0.000   -99.9     0.0        0    0.00      0     0
    2.108       11      11      459      2.4  23785.9      0.000   -99.9     0.0        0    0.00      0     0
    2.062       13      13      500      2.6  23791.5      0.000   -99.9     0.0        0    0.00      0     0
    2.019        7       7      495      1.4  23932.8      0.000   -99.9     0.0        0    0.00      0     0
    1.979       10      10      495      2.0  24465.5      0.000   -99.9     0.0        0    0.00      0     0
    1.941       17      16      515      3.1  25102.8      0.586     0.0     0.0        1    0.00      0     0
    1.905       11      10      510      2.0  24111.1      0.000   -99.9     0.0        0    0.00      0     0
    1.872       12      12      552      2.2  23868.9      0.000   -99.9     0.0        0    0.00      0     0
    1.839       18      18      534      3.4  24127.9      0.000   -99.9     0.0        0    0.00      0     0
    1.809       12      11      535      2.1  25471.7      0.015     0.0     0.0        1    0.00      0     0

   REFLECTIONS OF TYPE H,0,0  0,K,0  0,0,L    * = absence expected
   ---------------------------------------------------------------

 SIGNAL    = INTENSITY/SIGMA estimated from all snapshot contributions
 INTENSITY = observed from the snapshots
 FRACTION  = INTENSITY relative to mean intensity in resolution shell

      H    K    L    SIGNAL  INTENSITY  FRACTION

     10    0    0  24143.34  8.439E+03     0.260
     12    0    0  24326.78  8.249E+03     0.254
     25    0    0  23896.11  1.047E+03     0.069

 ------------------------------------------------------------------------
 Putting Data to approx. absolute scale (WILSON plot)

 Data is divided into resolution shells and a WILSON line 
 A - B*SS/2 is fitted to log<I>.
 Result: A=  10.807 B=  15.354 CORRELATION=  0.59
 Reflection intensities are multiplied by VOLUME*exp(-A)
 The unit cell volume is in Angstrom^3

    #     = number of reflections in resolution shell
   RES    = high resolution limit (Angstrom) of shell
   SS     = mean of [2*sin(THETA)/LAMBDA]^2 in shell
   <I>    = mean reflection intensity in shell
   BO     = (A - log<I>)/(SS/2)

      #      RES      SS        <I>       log(<I>)       BO
       6     8.563   0.009  1.3472E+05      11.811    -233.5
      16     6.495   0.019  3.2483E+04      10.388      44.8
      18     5.441   0.029  4.7876E+04      10.776       2.1
      14     4.776   0.039  2.4964E+04      10.125      35.1
      10     4.307   0.049  3.4182E+04      10.439      15.0
       9     3.953   0.059  6.2947E+04      11.050      -8.3
      19     3.675   0.069  4.2243E+03       8.349      71.2
      11     3.448   0.079  2.9239E+04      10.283      13.2
       7     3.258   0.089  1.3119E+05      11.784     -21.9
      10     3.097   0.099  1.5166E+04       9.627      23.8
      12     2.958   0.109  5.5085E+03       8.614      40.1
      15     2.835   0.119  1.5044E+04       9.619      19.9
      17     2.727   0.129  2.7919E+04      10.237       8.8
       8     2.630   0.139  3.8665E+03       8.260      36.5
      19     2.543   0.150  2.7422E+04      10.219       7.9
      15     2.464   0.160  2.2481E+04      10.020       9.8
      16     2.392   0.170  1.4067E+04       9.552      14.8
      16     2.326   0.180  7.3439E+03       8.902      21.2
      15     2.265   0.190  2.2214E+04      10.008       8.4
      20     2.209   0.200  1.0647E+04       9.273      15.3
      10     2.157   0.210  2.9245E+04      10.283       5.0
      11     2.108   0.220  7.3150E+03       8.898      17.3
      13     2.062   0.230  5.2644E+03       8.569      19.4
       7     2.019   0.240  1.1557E+04       9.355      12.1
      10     1.979   0.250  1.7154E+04       9.750       8.4
      16     1.941   0.260  2.4595E+04      10.110       5.3
      10     1.905   0.270  5.2665E+03       8.569      16.5
      12     1.872   0.280  4.4179E+02       6.091      33.6
      18     1.839   0.291  7.7948E+03       8.961      12.7
      11     1.809   0.301  5.8198E+03       8.669      14.2
 Reflection intensities on output file are multiplied by 0.481816E+01

 ------------------------------------------------------------------------
     398 REFLECTION RECORDS SAVED ON FILE  ZIRP_ASCII.HKL
 For each unique reflection and its Friedel mate (if available) mean
 intensities and sigmas from two equally-sized groups of randomly
 selected snapshots are provided (at most 4 lines/unique reflection).
       0 ALIEN REFLECTIONS WITH A Z-SCORE ABOVE LIMIT  (REJECT_ALIEN=  20.0)
 are marked invalid in the output file by a negative sign
 attached to the standard error of intensity.


 cpu time used                    * sec
 elapsed wall-clock time          * sec
